// Exchanges two rows of a list view (moving entries up and down). The list view
// is reached through IListRows, which the Qt form implements; ListRows is the
// plain in-memory form.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

// Rows count from 1. Keys are unique among the rows (an empty key is none);
// setting a key another row holds fails with error 35602.
class IListRows {
 public:
  virtual ~IListRows() = default;
  virtual int rowCount() const = 0;
  virtual std::string key(int row) const = 0;
  virtual void setKey(int row, const std::string& key) = 0;
  virtual std::string text(int row) const = 0;
  virtual void setText(int row, const std::string& text) = 0;
  virtual int subItemCount(int row) const = 0;
  virtual std::string subItem(int row, int column) const = 0;  // column from 1
  virtual void setSubItem(int row, int column, const std::string& text) = 0;
  virtual bool checked(int row) const = 0;
  virtual void setChecked(int row, bool checked) = 0;
};

inline constexpr int kKeyNotUniqueError = 35602;

struct ListRow {
  std::string key;
  std::string text;
  std::vector<std::string> subItems;
  bool checked = false;
};

class ListRows : public IListRows {
 public:
  std::vector<ListRow> rows;

  int rowCount() const override { return static_cast<int>(rows.size()); }
  std::string key(int row) const override { return at(row).key; }
  void setKey(int row, const std::string& key) override;
  std::string text(int row) const override { return at(row).text; }
  void setText(int row, const std::string& text) override { at(row).text = text; }
  int subItemCount(int row) const override { return static_cast<int>(at(row).subItems.size()); }
  std::string subItem(int row, int column) const override;
  void setSubItem(int row, int column, const std::string& text) override;
  bool checked(int row) const override { return at(row).checked; }
  void setChecked(int row, bool checked) override { at(row).checked = checked; }

 private:
  ListRow& at(int row);
  const ListRow& at(int row) const;
};

class cListItemSwapper {
 public:
  // Exchanges rows a and b (keys, optionally main texts, sub-items, check
  // marks). False, with nothing changed, for an index outside 1..rowCount;
  // false when anything fails on the way.
  bool swapListItemsEx(int a, int b, IListRows& list, bool swapText);
  bool swapListItems(int a, int b, IListRows& list) { return swapListItemsEx(a, b, list, true); }
};

}  // namespace corv::desk
