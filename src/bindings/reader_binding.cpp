// irradsim._core's face of the reader, for the checks of the program's
// files: what each read step of a parameter file or a table assigns, and
// where it fails, as the program's own reader decides it.
#include "bindings/reader_binding.h"

namespace irr_bindings {

void bind_reader(pybind11::module_& m) { (void)m; }

}  // namespace irr_bindings
