#pragma once
// A library opened at run time, as far as its users need it: the address of an exported
// function. The system's loader stays behind this (dlopen, LoadLibraryExW), and the library
// is closed when the object goes.
#include <string>

namespace quorix {

class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;

  // The exported symbol's address, or null when the library has none of that name.
  void* symbol(const std::string& name) const { return symbol_impl(name); }

 protected:
  virtual void* symbol_impl(const std::string& name) const = 0;
};

}  // namespace quorix
