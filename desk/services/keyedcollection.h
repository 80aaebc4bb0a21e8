// The ordered container of corvdesk's lists. Elements count from 1; an element
// may carry a text key, unique in the collection and compared without regard
// to letter case. Adding an existing key fails with error 457; a missing
// position fails with error 9 and a missing key with error 5 (callers test for
// them, or use find()). The collection hands out the stored objects: keep
// shared_ptr elements where one object belongs to several lists.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

template <class T>
class KeyedCollection {
  struct Entry {
    T item;
    std::string key;  // as given; empty: no key
  };
  using Entries = std::vector<std::unique_ptr<Entry>>;

 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;
    iterator() = default;
    explicit iterator(typename Entries::const_iterator it) : it_(it) {}
    T& operator*() const { return (*it_)->item; }
    T* operator->() const { return &(*it_)->item; }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++it_;
      return old;
    }
    bool operator==(const iterator& o) const { return it_ == o.it_; }

   private:
    typename Entries::const_iterator it_;
  };

  KeyedCollection() = default;
  KeyedCollection(const KeyedCollection& other) { *this = other; }
  KeyedCollection& operator=(const KeyedCollection& other) {
    if (this == &other) return *this;
    clear();
    for (const auto& e : other.entries_) add(e->item, e->key);
    return *this;
  }
  KeyedCollection(KeyedCollection&&) noexcept = default;
  KeyedCollection& operator=(KeyedCollection&&) noexcept = default;

  std::size_t count() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Appends the item (with an optional key).
  T& add(T item, const std::string& key = {}) { return insertAt(entries_.size(), std::move(item), key); }
  // Inserts the item before / after the element at a 1-based position.
  T& addBefore(T item, std::size_t before, const std::string& key = {}) {
    checkIndex(before);
    return insertAt(before - 1, std::move(item), key);
  }
  T& addAfter(T item, std::size_t after, const std::string& key = {}) {
    checkIndex(after);
    return insertAt(after, std::move(item), key);
  }

  T& item(std::size_t index) {
    checkIndex(index);
    return entries_[index - 1]->item;
  }
  const T& item(std::size_t index) const {
    checkIndex(index);
    return entries_[index - 1]->item;
  }
  T& item(const std::string& key) {
    if (T* p = find(key)) return *p;
    throw VbError(vberr::InvalidCall);
  }
  const T& item(const std::string& key) const {
    if (const T* p = find(key)) return *p;
    throw VbError(vberr::InvalidCall);
  }
  T& operator[](std::size_t index) { return item(index); }
  const T& operator[](std::size_t index) const { return item(index); }

  // The element stored under the key, or nullptr.
  T* find(const std::string& key) {
    const auto it = byKey_.find(toLowerAscii(key));
    return it == byKey_.end() ? nullptr : &it->second->item;
  }
  const T* find(const std::string& key) const {
    const auto it = byKey_.find(toLowerAscii(key));
    return it == byKey_.end() ? nullptr : &it->second->item;
  }
  bool hasKey(const std::string& key) const { return !key.empty() && byKey_.count(toLowerAscii(key)) != 0; }

  // The key of the element at a 1-based position (empty when it has none).
  const std::string& keyAt(std::size_t index) const {
    checkIndex(index);
    return entries_[index - 1]->key;
  }

  void remove(std::size_t index) {
    checkIndex(index);
    if (!entries_[index - 1]->key.empty()) byKey_.erase(toLowerAscii(entries_[index - 1]->key));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index - 1));
  }
  void remove(const std::string& key) {
    const auto it = byKey_.find(toLowerAscii(key));
    if (it == byKey_.end()) throw VbError(vberr::InvalidCall);
    const Entry* target = it->second;
    byKey_.erase(it);
    for (auto e = entries_.begin(); e != entries_.end(); ++e) {
      if (e->get() == target) {
        entries_.erase(e);
        break;
      }
    }
  }
  void clear() {
    entries_.clear();
    byKey_.clear();
  }

  iterator begin() const { return iterator(entries_.cbegin()); }
  iterator end() const { return iterator(entries_.cend()); }

 private:
  void checkIndex(std::size_t index) const {
    if (index < 1 || index > entries_.size()) throw VbError(vberr::SubscriptOutOfRange);
  }

  T& insertAt(std::size_t position, T item, const std::string& key) {
    std::string folded;
    if (!key.empty()) {
      folded = toLowerAscii(key);
      if (byKey_.count(folded)) throw VbError(vberr::DuplicateKey);
    }
    auto entry = std::make_unique<Entry>(Entry{std::move(item), key});
    Entry* raw = entry.get();
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    if (!key.empty()) byKey_.emplace(std::move(folded), raw);
    return raw->item;
  }

  Entries entries_;
  std::unordered_map<std::string, Entry*> byKey_;
};

}  // namespace corv::desk
