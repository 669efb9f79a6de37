#pragma once

// The system classes that the lab's DLL serves. Another class goes in with one row of the table
// (lab_classes.cpp) and a maker of its own.

#include <windows.h>

namespace lab {

class lab;

struct lab_class {
  CLSID clsid;
  // Makes a new object of the class for IClassFactory::CreateInstance: *out gets the iid
  // interface with one reference.
  HRESULT (*create)(lab& lab, REFIID iid, void** out);
};

// The table, and its length.
extern const lab_class lab_classes[];
extern const unsigned lab_class_count;

} // namespace lab
