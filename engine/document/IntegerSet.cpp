#include "document/IntegerSet.h"

bool TSortedIntegerSet::Add(int32_t value) {
  if (value < 0) {
    return false;
  }
  const auto page = static_cast<size_t>(value) >> 16;
  if (page >= pages_.size()) {
    pages_.resize(page + 1);
  }
  if (!pages_[page]) {
    pages_[page] = std::make_unique<TPage>();  // value-initialised: all flags clear
  }
  uint8_t& flag = (*pages_[page])[static_cast<size_t>(value) & 0xFFFF];
  if (flag != 0) {
    return false;
  }
  flag = 1;
  return true;
}

bool TSortedIntegerSet::Contains(int32_t value) const {
  if (value < 0) {
    return false;
  }
  const auto page = static_cast<size_t>(value) >> 16;
  return page < pages_.size() && pages_[page] &&
         (*pages_[page])[static_cast<size_t>(value) & 0xFFFF] != 0;
}
