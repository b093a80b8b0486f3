// What the module's C++ side throws; module.cpp turns each into its Python
// exception (zemtiff.Error and its subclasses, ValueError, TypeError).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zempy {

// A driver or tag engine code, with what the module was doing and, where
// the driver says more, a note.
struct DriverError {
  int32_t code;
  std::string what;
  std::string note;
};

// A call on a document already closed (Python's ValueError, as for files).
struct ClosedDocument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value that no tag of the asked type can hold (TypeError or
// OverflowError in Python, by `overflow`).
struct BadValue : std::runtime_error {
  BadValue(const std::string &why, bool overflow = false) : std::runtime_error(why), overflow(overflow) {}
  bool overflow;
};

inline void check(int32_t rc, const std::string &what) {
  if (rc != 0) throw DriverError{rc, what, {}};
}

// "the page at index 2": pages are numbered from 1 by the driver, from 0 in
// Python, and messages speak Python's numbering.
inline std::string page_words(int32_t number) { return "the page at index " + std::to_string(number - 1); }

}  // namespace zempy
