// The reader's part of the extension module irradsim._core.
#pragma once

#include <pybind11/pybind11.h>

namespace irr_bindings {

void bind_reader(pybind11::module_& m);

}  // namespace irr_bindings
