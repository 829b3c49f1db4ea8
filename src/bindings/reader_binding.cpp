// irradsim._core's face of the reader, for the checks of the program's
// files: what each read step of a parameter file or a table assigns, and
// where it fails, as the program's own reader decides it (run/input_trace.h,
// io/traced_read_step.h).  All of it lives in the submodule `reader`.
#include "bindings/reader_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "failure/failure_context.h"
#include "io/traced_read_step.h"
#include "platform/io_status.h"
#include "run/input_step_items.h"
#include "run/input_trace.h"

namespace py = pybind11;

namespace irr_bindings {

namespace {

using Bytes = std::shared_ptr<const std::string>;

// A traced step with the bytes its offsets point into.
struct Step {
  // Shared and not copied: the steps of one file hold the same string, and it lives on as long as
  // one of them does, even after the Reader is gone.
  Bytes data;
  irr::TracedStep step;
  std::vector<irr::ItemKind> kinds;
};

// Where and why a step failed: the reader's status, the condition's code
// in the message catalogue, the record and the position in it.
struct Failure {
  int status;
  int code;
  std::int32_t record;
  std::int32_t position;
};

// Copies the half-open range, so begin 10 and end 14 give 4 bytes. The offsets are not checked:
// they must satisfy 0 <= begin <= end <= size, as end - begin is cast to an unsigned length.
py::bytes slice(const Bytes& data, std::int64_t begin, std::int64_t end) {
  return py::bytes(data->data() + begin, static_cast<std::size_t>(end - begin));
}

py::list step_values(const Step& s) {
  py::list out;
  for (std::size_t k = 0; k < s.step.items.size(); ++k) {
    const irr::TracedItem& item = s.step.items[k];
    // The outcome is tested before the kind, as a null or unread item has no value to show; its
    // place in the list is kept with None, so index k means item k throughout.
    if (item.outcome != irr::ItemOutcome::kAssigned) {
      out.append(py::none());
    } else if (s.kinds[k] == irr::ItemKind::kInteger) {
      out.append(py::int_(item.integer));
    } else {
      out.append(py::float_(item.real));
    }
  }
  return out;
}

py::list step_texts(const Step& s) {
  py::list out;
  for (const irr::TracedItem& item : s.step.items) {
    if (item.outcome != irr::ItemOutcome::kAssigned) {
      out.append(py::none());
    } else {
      out.append(py::str(s.data->data() + item.text_begin, static_cast<std::size_t>(item.text_end - item.text_begin)));
    }
  }
  return out;
}

py::list step_lines(const Step& s) {
  py::list out;
  for (const irr::TracedItem& item : s.step.items) {
    // A null has a line too, so only an unread item gives None here, while step_values gives None
    // for both.
    if (item.outcome == irr::ItemOutcome::kUnread) {
      out.append(py::none());
    } else {
      out.append(py::int_(item.line));
    }
  }
  return out;
}

py::list step_nulls(const Step& s) {
  py::list out;
  for (const irr::TracedItem& item : s.step.items) out.append(py::bool_(item.outcome == irr::ItemOutcome::kNull));
  return out;
}

py::list step_converted(const Step& s) {
  py::list out;
  for (const irr::TracedItem& item : s.step.items) {
    if (item.outcome == irr::ItemOutcome::kAssigned) {
      // The double before it became the item's single or integer. It can differ from the value in
      // step_values: plain_step uses that to find an integer item whose text is not an integer.
      out.append(py::float_(item.converted));
    } else {
      out.append(py::none());
    }
  }
  return out;
}

py::object step_failure(const Step& s) {
  if (s.step.status == irr::kOk) return py::none();
  // The mask keeps the low byte of the reported status as the code: 0x21B would give 0x1B, which
  // is 27. The status itself is passed on unmasked, to be compared with the module's constants.
  return py::cast(Failure{s.step.status, irr::reported_status(s.step.status) & 0xFF, s.step.record, s.step.position});
}

// One character per item, in order: "iir" asks for two integers and a real. An empty string gives
// no items; another character raises ValueError.
std::vector<irr::ItemKind> kinds_of(const std::string& kinds) {
  std::vector<irr::ItemKind> out;
  for (const char c : kinds) {
    if (c == 'i') {
      out.push_back(irr::ItemKind::kInteger);
    } else if (c == 'r') {
      out.push_back(irr::ItemKind::kReal);
    } else {
      throw py::value_error("item kinds: 'i' for an integer item, 'r' for a real one, not " + kinds);
    }
  }
  return out;
}

std::string kinds_text(std::span<const irr::StepItem> items) {
  std::string out;
  for (const irr::StepItem& item : items) out.push_back(item.kind == irr::ItemKind::kInteger ? 'i' : 'r');
  return out;
}

py::tuple layout(std::span<const irr::StepItem> items) {
  py::tuple names(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) names[k] = py::str(items[k].name);
  return py::make_tuple(names, kinds_text(items));
}

std::vector<irr::ItemKind> kinds_of(std::span<const irr::StepItem> items) {
  std::vector<irr::ItemKind> out;
  for (const irr::StepItem& item : items) out.push_back(item.kind);
  return out;
}

// The one copy taken of the Python bytes; a Reader and its steps then share it, so offsets stay
// good whatever happens to the Python object.
Bytes bytes_of(const py::bytes& data) { return std::make_shared<const std::string>(data); }

const unsigned char* text_of(const Bytes& data) { return reinterpret_cast<const unsigned char*>(data->data()); }

// A file read step by step, each step's items given by the caller.
struct Reader {
  // Must be declared before file: members are built in this order, and file is opened on these
  // bytes; in destruction file goes first.
  Bytes data;
  std::unique_ptr<irr::InputFile> file;

  // open_input_text gets a bare pointer. The string sits behind a shared_ptr and is const, so its
  // buffer does not move or change while the Reader lives.
  explicit Reader(const py::bytes& bytes) : data(bytes_of(bytes)), file(std::make_unique<irr::InputFile>()) {
    irr::open_input_text(*file, 0, "", text_of(data), static_cast<std::int64_t>(data->size()));
  }
  // Each call takes up where the last one stopped, so the order of calls decides which values are
  // read.
  Step step(const std::string& kinds) {
    // Bad kinds throw here, before the file is touched, so the next step still starts at the same
    // place.
    Step s{data, {}, kinds_of(kinds)};
    s.step = irr::traced_read_step(*file, s.kinds.data(), static_cast<int>(s.kinds.size()));
    return s;
  }
};

struct ParameterFile {
  std::vector<Step> steps;
  py::bytes unread;
  std::int32_t record;
};

ParameterFile read_parameter_file(const py::bytes& bytes) {
  const Bytes data = bytes_of(bytes);
  const irr::ParameterTrace trace = irr::trace_parameter_file(text_of(data), static_cast<std::int64_t>(data->size()));
  ParameterFile out{{}, slice(data, trace.unread_begin, trace.unread_end), trace.record};
  for (std::size_t s = 0; s < trace.steps.size(); ++s) {
    // Steps are told apart by their number alone: the first ones follow kParameterHeaderSteps, and
    // each later one is a sun position.
    const auto items = s < std::size(irr::kParameterHeaderSteps)
                           ? irr::kParameterHeaderSteps[s]
                           : std::span<const irr::StepItem>(irr::kSunPositionItems);
    out.steps.push_back({data, trace.steps[s], kinds_of(items)});
  }
  return out;
}

std::vector<Step> read_table(const py::bytes& bytes, std::int32_t limit) {
  const Bytes data = bytes_of(bytes);
  std::vector<Step> out;
  const auto kinds = kinds_of(irr::kSpectralRecordItems);
  // A negative limit stands for no limit, written as the largest int32. Each traced step is moved
  // out of the result, which is not used again, while kinds is copied, as every record has the
  // same items.
  for (irr::TracedStep& step : irr::trace_table(text_of(data), static_cast<std::int64_t>(data->size()),
                                                limit < 0 ? std::numeric_limits<std::int32_t>::max() : limit))
    out.push_back({data, std::move(step), kinds});
  return out;
}

// Whether a step read its items the plain way: every item a value on the
// step's one line, nothing after them on it but blanks, an integer item's
// text an integer.
bool plain_step(const irr::TracedStep& step, const std::string& data, const std::vector<irr::ItemKind>& kinds) {
  // A value list spread over two lines is not plain, even when each value was read.
  if (step.status != irr::kOk || step.first_line != step.last_line) return false;
  for (std::size_t k = 0; k < step.items.size(); ++k) {
    const irr::TracedItem& item = step.items[k];
    if (item.outcome != irr::ItemOutcome::kAssigned) return false;
    // Text 2.5 for an integer item gives converted 2.5, which no integer equals, so the step is
    // not plain; text 3 gives 3.0 and passes.
    if (kinds[k] == irr::ItemKind::kInteger && item.converted != static_cast<double>(item.integer)) return false;
  }
  // Space and tab alone pass, so a remark after the last value makes the step not plain although
  // the reader skips it.
  for (std::int64_t i = step.rest_begin; i < step.rest_end; ++i) {
    if (data[static_cast<std::size_t>(i)] != ' ' && data[static_cast<std::size_t>(i)] != '\t') return false;
  }
  return true;
}

// The values of many parameter files, for judging them at once.
py::dict parameter_values(const std::vector<py::bytes>& files) {
  std::vector<std::string> names;
  std::vector<std::vector<irr::ItemKind>> kinds;
  // names runs over all header steps in one list and so fixes the columns; kinds stays split by
  // step. The loop that fills the columns goes through the steps in the same order.
  for (const auto& items : irr::kParameterHeaderSteps) {
    for (const irr::StepItem& item : items) names.emplace_back(item.name);
    kinds.push_back(kinds_of(items));
  }
  const auto position_kinds = kinds_of(irr::kSunPositionItems);
  const auto n = static_cast<py::ssize_t>(files.size());
  const auto items = static_cast<py::ssize_t>(names.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  py::array_t<double> values({n, items});
  py::array_t<std::int32_t> lines({n, items});
  py::array_t<bool> plain(n);
  // A file that is not plain keeps this fill: NaN in values and 0 in lines.
  std::fill_n(values.mutable_data(), values.size(), nan);
  std::fill_n(lines.mutable_data(), lines.size(), 0);
  std::vector<std::int64_t> position_file;
  std::vector<std::int32_t> position_line;
  std::vector<double> zenith, incidence;
  auto v = values.mutable_unchecked<2>();
  auto l = lines.mutable_unchecked<2>();
  auto p = plain.mutable_unchecked<1>();
  for (py::ssize_t f = 0; f < n; ++f) {
    const std::string data = files[static_cast<std::size_t>(f)];
    const irr::ParameterTrace trace = irr::trace_parameter_file(reinterpret_cast<const unsigned char*>(data.data()),
                                                                static_cast<std::int64_t>(data.size()));
    // Rules out a trace that lacks some of the header steps, which also keeps trace.steps[s] in
    // range in the fill below.
    bool ok = trace.steps.size() >= std::size(irr::kParameterHeaderSteps);
    for (std::size_t s = 0; s < trace.steps.size() && ok; ++s)
      ok = plain_step(trace.steps[s], data, s < kinds.size() ? kinds[s] : position_kinds);
    // Line ends are allowed here, unlike after the values on a step's own line: empty lines after
    // the last step leave a file plain.
    for (std::int64_t i = trace.unread_begin; i < trace.unread_end && ok; ++i) {
      const char c = data[static_cast<std::size_t>(i)];
      ok = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }
    p(f) = ok;
    // Leaves the row at its fill and adds no sun positions, so the lists below hold plain files
    // only. Past this point each item is known to be assigned.
    if (!ok) continue;
    // Runs on across the steps: with steps of 2 and 3 items, say, the second step's items go to
    // columns 2 to 4.
    py::ssize_t column = 0;
    for (std::size_t s = 0; s < kinds.size(); ++s) {
      const irr::TracedStep& step = trace.steps[s];
      for (std::size_t k = 0; k < step.items.size(); ++k, ++column) {
        const irr::TracedItem& item = step.items[k];
        v(f, column) = kinds[s][k] == irr::ItemKind::kInteger ? item.integer : static_cast<double>(item.real);
        l(f, column) = item.line;
      }
    }
    for (std::size_t s = kinds.size(); s < trace.steps.size(); ++s) {
      const irr::TracedStep& step = trace.steps[s];
      // The four lists grow together, one entry per sun position, and entry j of each belongs to
      // the same position. A file with no positions adds nothing, so position_file can skip a
      // number.
      position_file.push_back(f);
      position_line.push_back(step.first_line);
      // Relies on the order zenith, incidence in kSunPositionItems.
      zenith.push_back(step.items[0].real);
      incidence.push_back(step.items[1].real);
    }
  }
  py::dict out;
  out["items"] = py::cast(names);
  out["values"] = values;
  out["lines"] = lines;
  out["plain"] = plain;
  // Built from a pointer with no owner given, array_t copies the data, so the vectors may go when
  // the function returns.
  out["position_file"] =
      py::array_t<std::int64_t>(static_cast<py::ssize_t>(position_file.size()), position_file.data());
  out["position_line"] =
      py::array_t<std::int32_t>(static_cast<py::ssize_t>(position_line.size()), position_line.data());
  out["zenith"] = py::array_t<double>(static_cast<py::ssize_t>(zenith.size()), zenith.data());
  out["incidence"] = py::array_t<double>(static_cast<py::ssize_t>(incidence.size()), incidence.data());
  return out;
}

}  // namespace

void bind_reader(pybind11::module_& core) {
  py::module_ m = core.def_submodule(
      "reader", "The program's reader on a file's bytes: what each read step assigns, and where it fails.");
  // Cast to plain ints so that they compare equal to ReadFailure.status, which is an int too.
  m.attr("END_OF_FILE") = static_cast<int>(irr::kEndOfFile);
  m.attr("READ_FAILURE") = static_cast<int>(irr::kReadFailure);
  m.attr("INVALID_NUMBER") = static_cast<int>(irr::kInvalidNumber);
  m.attr("MISSING_SEPARATOR") = static_cast<int>(irr::kMissingSeparator);
  m.attr("ZERO_REPEAT_COUNT") = static_cast<int>(irr::kZeroRepeatCount);
  m.attr("INTEGER_OUT_OF_RANGE") = static_cast<int>(irr::kIntegerOutOfRange);
  py::list header;
  for (const auto& items : irr::kParameterHeaderSteps) header.append(layout(items));
  m.attr("PARAMETER_STEPS") = py::tuple(header);
  m.attr("POSITION_STEP") = layout(irr::kSunPositionItems);
  m.attr("TABLE_STEP") = layout(irr::kSpectralRecordItems);

  // step_failure casts a Failure to Python, which works only for a registered type.
  py::class_<Failure>(m, "ReadFailure", "Where and why the reader ends the run.")
      .def_readonly("status", &Failure::status, "the reader's status (END_OF_FILE, INVALID_NUMBER, ...)")
      .def_readonly("code", &Failure::code, "the condition's code in the message catalogue")
      .def_readonly("record", &Failure::record, "the record, counted from 1")
      .def_readonly("position", &Failure::position, "the bytes taken from that record")
      .def("__repr__", [](const Failure& f) {
        return "ReadFailure(status=" + std::to_string(f.status) + ", record=" + std::to_string(f.record) +
               ", position=" + std::to_string(f.position) + ")";
      });

  py::class_<Step>(m, "ReadStep", "What one read step did, item by item.")
      .def_property_readonly("kinds",
                             [](const Step& s) {
                               std::string k;
                               for (const auto kind : s.kinds) k.push_back(kind == irr::ItemKind::kInteger ? 'i' : 'r');
                               return k;
                             })
      .def_property_readonly("values", &step_values,
                             "per item its value (an int, or a float holding the single), None when not assigned")
      .def_property_readonly("texts", &step_texts, "per item its value's text, None when not assigned")
      .def_property_readonly("converted", &step_converted,
                             "per item the double the reader made of its text, None when not assigned")
      .def_property_readonly("nulls", &step_nulls, "per item whether the step met a null value for it")
      .def_property_readonly("lines", &step_lines, "per item the line of its value or null, None when not reached")
      .def_property_readonly("first_line", [](const Step& s) { return s.step.first_line; })
      .def_property_readonly("last_line", [](const Step& s) { return s.step.last_line; })
      .def_property_readonly(
          "skipped", [](const Step& s) { return slice(s.data, s.step.rest_begin, s.step.rest_end); },
          "the bytes of the last line after the last value, which the step skips")
      .def_property_readonly("failure", &step_failure, "a ReadFailure, or None");

  py::class_<Reader>(m, "Reader", "A file's bytes read step by step.")
      .def(py::init<const py::bytes&>(), py::arg("data"))
      .def("step", &Reader::step, py::arg("kinds"), "one read step; kinds: 'i' an integer item, 'r' a real one, each")
      .def_property_readonly("record", [](const Reader& r) { return r.file->record; });

  // steps is turned into a new Python list at each access, so changing that list does not change
  // the ParameterFile.
  py::class_<ParameterFile>(m, "ParameterFile", "A parameter file's steps as a run reads them.")
      .def_readonly("steps", &ParameterFile::steps,
                    "the three of PARAMETER_STEPS, then one of POSITION_STEP per sun position, up to a failure")
      .def_readonly("unread", &ParameterFile::unread, "the content after the last step, which no step reads")
      .def_readonly("record", &ParameterFile::record, "the line of the last step");

  m.def("read_parameter_file", &read_parameter_file, py::arg("data"),
        "The parameter file's bytes as a run reads them: a ParameterFile.");
  m.def("read_table", &read_table, py::arg("data"), py::arg("limit") = -1,
        "The spectral table's records as a run reads them: a ReadStep each, up to and with the first that fails "
        "(the end of the file among them), or limit records.");
  m.def("parameter_values", &parameter_values, py::arg("files"),
        "The values of many parameter files as runs read them: items (their names), values and lines (files x items), "
        "plain (per file: every step's values on one line of its own, nothing else in the file), and the sun "
        "positions of the plain files: position_file, position_line, zenith, incidence. The values of a file that is "
        "not plain are NaN.");
}

}  // namespace irr_bindings
