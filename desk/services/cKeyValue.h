// A key and a value.
#pragma once

#include <utility>

namespace corv::desk {

// Stores a key and a value as its own copies; the getters return references into the object, which
// must not outlive it.
template <class K, class V>
class cKeyValue {
 public:
  cKeyValue() = default;
  cKeyValue(K key, V value) : key_(std::move(key)), value_(std::move(value)) {}
  void setKeyValue(K key, V value) {
    key_ = std::move(key);
    value_ = std::move(value);
  }
  const K& getKey() const { return key_; }
  const V& getValue() const { return value_; }

 private:
  K key_{};
  V value_{};
};

}  // namespace corv::desk
