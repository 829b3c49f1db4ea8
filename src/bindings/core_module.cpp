// irradsim._core: the core in a Python process.  A thin face over
// run/core_run.h: the table's image, the parameter text of a run's values,
// and runs whose report values come back as numpy arrays.  The interpreter's
// lock is released while a run computes, so runs go at once on threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/reader_binding.h"
#include "failure/message_catalogue.h"
#include "io/input_file.h"
#include "io/write_statement.h"
#include "run/core_run.h"
#include "run/parameter_text.h"
#include "run/report.h"
#include "run/run.h"
#include "run/table_image.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The table's image with its bytes.
struct Table {
  std::string bytes;
  irr::TableImage image;
  mutable irr::SharedTableValues shared;  // by the table's runs
};

std::shared_ptr<Table> make_table(py::bytes data, std::int32_t limit) {
  auto t = std::make_shared<Table>();
  t->bytes = data;
  {
    // The copy of data above needs the lock and is done before this point; nothing in this block
    // touches a Python object.
    py::gil_scoped_release unlocked;
    t->image = irr::read_table_image(reinterpret_cast<const unsigned char*>(t->bytes.data()),
                                     static_cast<std::int64_t>(t->bytes.size()), limit);
  }
  return t;
}

// Builds a new n x 5 array on each call, so a change made to it in Python does not reach the
// table; a table without records gives a 0 x 5 array.
py::array_t<float> table_items(const Table& t) {
  const auto n = static_cast<py::ssize_t>(t.image.records.size());
  py::array_t<float> a({n, py::ssize_t{5}});
  auto v = a.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const irr::TableImageRecord& r = t.image.records[static_cast<std::size_t>(i)];
    const float items[5] = {r.wl, r.etr, r.abw, r.abo, r.abg};
    for (py::ssize_t k = 0; k < 5; ++k) v(i, k) = items[k];
  }
  return a;
}

py::array_t<std::uint8_t> table_assigned(const Table& t) {
  const auto n = static_cast<py::ssize_t>(t.image.records.size());
  py::array_t<std::uint8_t> a(n);
  auto v = a.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i)
    v(i) = static_cast<std::uint8_t>(t.image.records[static_cast<std::size_t>(i)].assigned);
  return a;
}

// Flat indexing holds because FloatArray converts its argument to contiguous row order: in a 6 x 2
// array, element (2, 1) is at 2 * 2 + 1 = 5.
float single_at(const FloatArray& a, py::ssize_t i) { return a.data()[i]; }

py::bytes parameter_text(std::int32_t surface, std::int32_t units, float tau5, float alpha, float ozone, float water,
                         float tilt, float pressure, std::int32_t day, std::int32_t records, FloatArray reflectance,
                         FloatArray zenith, FloatArray incidence) {
  // Counts elements and not the shape, so a 6 x 2 array and a flat one of 12 are both taken, and
  // both are read as pairs.
  if (reflectance.size() != 12) throw py::value_error("reflectance: 6 points of (wavelength, value)");
  if (zenith.ndim() != 1 || incidence.ndim() != 1 || zenith.shape(0) != incidence.shape(0))
    throw py::value_error("zenith and incidence: one value each per position");
  irr::RunInputs in;
  in.surface = surface;
  in.units = units;
  in.tau5 = tau5;
  in.alpha = alpha;
  in.ozone = ozone;
  in.water = water;
  in.tilt = tilt;
  in.pressure = pressure;
  in.day = day;
  in.records = records;
  for (int k = 0; k < 6; ++k) {
    in.reflectance_wavelength[k] = single_at(reflectance, 2 * k);
    in.reflectance_value[k] = single_at(reflectance, 2 * k + 1);
  }
  in.positions = static_cast<std::int32_t>(zenith.shape(0));
  // Borrowed pointers: the arrays are parameters of this function, so they outlive the call that
  // reads them. The shape check above makes positions the length of both.
  in.zenith = zenith.data();
  in.incidence = incidence.data();
  std::string text, why;
  if (!irr::parameter_text(in, &text, &why)) throw py::value_error(why);
  return py::bytes(text);
}

// A statement's format program as the lines it writes: a record break
// ends a line; on each line its pieces, ("blank", n), ("text", characters),
// or a field, (kind, width, decimals, item) with kind "integer", "fixed" or
// "exponent", one per item it serves (a repeated field step serves several).
py::list layout_lines(const irr::ReportStatementLayout& statement) {
  py::list lines;
  py::list line;
  int item = 0;
  // Counts item up at each field, so fields take their names in program order; a field past the
  // statement's last item gets an empty name instead of a read beyond the array.
  const auto field = [&](const char* kind, int width, int decimals) {
    const char* name = item < statement.item_count ? statement.items[item] : "";
    ++item;
    line.append(py::make_tuple(kind, width, decimals, name));
  };
  // p must stand on a step's first byte at each turn, so every case advances by exactly the size
  // of its step; a wrong size would take an operand for a step code.
  for (const std::uint8_t* p = statement.program; *p != irr::kEnd;) {
    switch (*p) {
      case irr::kBlankSkip:
        line.append(py::make_tuple("blank", static_cast<int>(p[1])));
        p += 2;
        break;
      // The code, a length byte, then the characters: a text of 3 characters takes 2 + 3 = 5
      // bytes.
      case irr::kText:
        line.append(py::make_tuple("text", std::string(reinterpret_cast<const char*>(p + 2), p[1])));
        p += 2 + p[1];
        break;
      case irr::kRecordBreak:
        lines.append(line);
        // A new list, not a cleared one: lines holds a reference to the list just appended, and
        // clearing that would empty the finished line.
        line = py::list();
        p += 1;
        break;
      default: {
        // a field step, read as the write statement reads it
        const irr::FieldStep step = irr::field_step(p);
        const char* kind = step.code == irr::kIntegerField ? "integer"
                           : step.code == irr::kFixedField ? "fixed"
                           : step.code == irr::kExponentField
                               ? "exponent"
                               : throw std::logic_error("a format program step the layout does not know");
        // A step with repeat 3 gives three equal fields with three successive names. An integer
        // field has no decimals, so its second operand is not looked at.
        for (int k = 0; k < step.repeat; ++k)
          field(kind, step.operands[0], step.code == irr::kIntegerField ? 0 : step.operands[1]);
        p += step.size;
      }
    }
  }
  // The last line has no record break after it, so n breaks give n + 1 lines; a program that ends
  // in a break gives an empty last line.
  lines.append(line);
  return lines;
}

py::dict report_layout() {
  py::dict out;
  for (const irr::ReportStatementLayout& statement : irr::report_layout())
    out[statement.name] = layout_lines(statement);
  return out;
}

py::object read_single(const std::string& text) {
  float v;
  if (!irr::read_real_text(text.data(), text.size(), &v)) return py::none();
  return py::float_(v);
}

py::object text_for_single(float x) {
  std::string t;
  if (!irr::text_for_single(x, &t)) return py::none();
  return py::str(t);
}

// Where a run's values go in place of arrays of its own (run_many's
// targets): line field `field` of position p into row rows[p] of `data`
// (row_count rows, each a record's value in turn).
struct Destination {
  double* data = nullptr;
  std::int64_t row_count = 0;
  int field = 0;
};

struct Target {
  std::vector<std::int64_t> rows;        // one a position
  std::vector<std::int64_t> blank_rows;  // rows of no run, which this one's thread sets to 0
  std::vector<Destination> to;
  std::vector<py::object> held;  // the arrays, kept while the run writes them
};

// A run's arrays and outputs, made while the interpreter's lock is held.
// A run with a target computes into the thread's scratch lines instead.
struct PreparedRun {
  py::array_t<double> lines;
  py::array_t<double> position_values;
  irr::CoreOutputs out;
  std::optional<Target> target;
};

std::size_t line_values(std::int32_t positions, std::int32_t records) {
  return static_cast<std::size_t>(positions) * static_cast<std::size_t>(records) * irr::kSpectralLineFields;
}

void prepare_run(PreparedRun& run, const Table& table, std::int32_t positions, std::int32_t records, bool report) {
  if (positions < 0 || records < 0) throw py::value_error("positions and records must not be negative");
  if (table.image.end_status == irr::kOk && static_cast<std::size_t>(records) > table.image.records.size())
    throw py::value_error("the table was read for " + std::to_string(table.image.records.size()) +
                          " records, fewer than the run's " + std::to_string(records));
  if (!run.target) {
    run.lines =
        py::array_t<double>({py::ssize_t{positions}, py::ssize_t{records}, py::ssize_t{irr::kSpectralLineFields}});
    run.out.lines = run.lines.mutable_data();
  }
  run.position_values = py::array_t<double>({py::ssize_t{positions}, py::ssize_t{irr::kPositionLineValues}});
  run.out.position_values = run.position_values.mutable_data();
  run.out.positions = positions;
  run.out.records = records;
  run.out.want_report = report;
}

// The run itself, without the interpreter's lock: its position values
// filled with NaN (one never written stays so; the run sets its lines' own
// NaNs), then the run.
void perform_prepared(PreparedRun& run, const std::string& parameter_text, const Table& table,
                      const std::string& catalogue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill_n(run.out.position_values, static_cast<std::size_t>(run.position_values.size()), nan);
  irr::core_run(parameter_text, table.image, catalogue.c_str(), run.out, &table.shared);
}

using RowArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// A run's target read from Python's (rows, [(array, field), ...][, blank
// rows]), checked against the run's extents.
Target read_target(const py::handle& given, std::int32_t positions, std::int32_t records) {
  const auto pair = given.cast<py::tuple>();
  if (pair.size() != 2 && pair.size() != 3)
    throw py::value_error("a target is (rows, [(array, field), ...][, blank rows])");
  Target t;
  const auto integers = [](const py::handle& h, const char* what) {
    if (!py::isinstance<py::array>(h) || (py::reinterpret_borrow<py::array>(h).dtype().kind() != 'i' &&
                                          py::reinterpret_borrow<py::array>(h).dtype().kind() != 'u'))
      throw py::value_error(std::string("a target's ") + what + ": an array of integers");
    return h.cast<RowArray>();
  };
  const auto rows = integers(pair[0], "rows");
  if (rows.ndim() != 1 || rows.shape(0) != positions) throw py::value_error("a target's rows: one a position");
  t.rows.assign(rows.data(), rows.data() + rows.shape(0));
  if (pair.size() == 3) {
    const auto blank = integers(pair[2], "blank rows");
    if (blank.ndim() != 1) throw py::value_error("a target's blank rows: a row each");
    t.blank_rows.assign(blank.data(), blank.data() + blank.shape(0));
  }
  for (const py::handle item : pair[1].cast<py::list>()) {
    const auto dest = item.cast<py::tuple>();
    if (dest.size() != 2) throw py::value_error("a target's destination is (array, field)");
    auto array = py::reinterpret_borrow<py::array>(dest[0]);
    const int field = dest[1].cast<int>();
    if (!py::isinstance<py::array_t<double>>(array) || array.ndim() != 2 || array.shape(1) != records ||
        !(array.flags() & py::array::c_style) || !(array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) ||
        !array.writeable())
      throw py::value_error("a target's array: float64, C-ordered, aligned, writeable, one column a record");
    if (field < 0 || field >= irr::kSpectralLineFields) throw py::value_error("a target's field: out of range");
    for (const auto* rows_of : {&t.rows, &t.blank_rows}) {
      for (const std::int64_t row : *rows_of) {
        if (row < 0 || row >= array.shape(0)) throw py::value_error("a target's row: outside its array");
      }
    }
    t.to.push_back({static_cast<double*>(array.mutable_data()), array.shape(0), field});
    t.held.push_back(array);
  }
  return t;
}

// A target's blank rows set to 0, whatever its run did.
void blank_target_rows(const Target& t, std::int32_t records) {
  for (const Destination& d : t.to) {
    for (const std::int64_t row : t.blank_rows) std::fill_n(d.data + row * records, records, 0.0);
  }
}

// A run's lines put where its target says.
void write_to_target(const Target& t, const double* lines, std::int32_t records) {
  for (std::size_t p = 0; p < t.rows.size(); ++p) {
    const double* line = lines + static_cast<std::int64_t>(p) * records * irr::kSpectralLineFields;
    for (const Destination& d : t.to) {
      double* row = d.data + t.rows[p] * records;
      for (std::int32_t i = 0; i < records; ++i) row[i] = line[i * irr::kSpectralLineFields + d.field];
    }
  }
}

// The first line (position, record) whose first value does not lie within
// `tolerance` of its record's wavelength, a NaN (a field of asterisks)
// excepted, or p = -1 when none: as engine.checked judges lines given back.
struct WavelengthOff {
  std::int32_t p = -1, i = -1;
  double value = 0.0;
};

WavelengthOff wavelength_off(const double* lines, std::int32_t positions, std::int32_t records, const double* w,
                             double tolerance) {
  const double* line = lines;
  for (std::int32_t p = 0; p < positions; ++p) {
    for (std::int32_t i = 0; i < records; ++i, line += irr::kSpectralLineFields) {
      if (!(std::fabs(*line - w[i]) <= tolerance) && !std::isnan(*line)) return {p, i, *line};
    }
  }
  return {};
}

py::dict run_result(PreparedRun& run, const Table& table) {
  const irr::CoreOutputs& out = run.out;
  if (out.beyond_table_image)
    throw py::value_error("the run asks for more records than the table was read for (" +
                          std::to_string(table.image.records.size()) + "); read it with a larger limit");
  py::dict result;
  result["status"] = out.status;
  result["failure"] = py::bytes(out.failure);
  result["lines"] = run.target ? py::object(py::none()) : py::object(run.lines);
  result["positions"] = run.position_values;
  result["positions_done"] = out.positions_done;
  result["lines_done"] = out.lines_done;
  if (run.target) result["written"] = out.status == 0;
  if (out.want_report) result["report"] = py::bytes(out.report);
  return result;
}

py::dict run(const std::string& parameter_text, const Table& table, const std::string& catalogue,
             std::int32_t positions, std::int32_t records, bool report) {
  PreparedRun prepared;
  prepare_run(prepared, table, positions, records, report);
  {
    py::gil_scoped_release unlocked;
    perform_prepared(prepared, parameter_text, table, catalogue);
  }
  return run_result(prepared, table);
}

// Scratch lines for the runs with a target, kept by the thread from one
// call to the next (a fresh buffer of megabytes is memory the system must
// map and clear at every call); one larger than this is freed after.
constexpr std::size_t kScratchKept = std::size_t{1} << 21;

// Several runs on one table, one after the other, with the interpreter's
// lock released once for them all: a thread's group of short runs hands the
// lock over once, not at every run.
//
// With `wavelengths` (one a record), each result also gives the first line
// whose first value does not lie within `tolerance` of its record's, a NaN
// excepted (wavelength_off: (position, record, value), or None), as the
// batch's check of a run's wavelengths asks, so that its thread need not.
//
// With `targets` (one a run: None, or (rows, [(array, field), ...][, blank
// rows])), a run with a target that succeeds writes its lines' field
// `field` into row rows[p] of each array (float64, a column a record) for
// its position p, in place of arrays of its own (its result's lines are
// None, `written` true); the blank rows of the arrays are set to 0 after
// it, whatever it did: the batch's chunks filled, their times of no run
// included, on the threads that compute them.  The rows are checked to lie
// in their arrays; that no two runs (or a run and the blank rows) share a
// row of an array is the caller's to keep, as the batch's chunks do.
py::list run_many(const std::vector<std::string>& parameter_texts, const Table& table, const std::string& catalogue,
                  const std::vector<std::int32_t>& positions, std::int32_t records,
                  std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>> wavelengths,
                  double tolerance, std::optional<py::list> targets) {
  if (positions.size() != parameter_texts.size()) throw py::value_error("give as many positions as parameter texts");
  if (wavelengths && wavelengths->size() != records) throw py::value_error("give one wavelength a record");
  if (targets && targets->size() != parameter_texts.size()) throw py::value_error("give one target a run (or None)");
  std::vector<PreparedRun> prepared(parameter_texts.size());
  std::size_t scratch_size = 0;
  for (std::size_t k = 0; k < prepared.size(); ++k) {
    if (targets && !(*targets)[k].is_none()) {
      prepared[k].target = read_target((*targets)[k], positions[k], records);
      scratch_size = std::max(scratch_size, line_values(positions[k], records));
    }
    prepare_run(prepared[k], table, positions[k], records, false);
  }
  std::vector<WavelengthOff> off(prepared.size());
  const double* w = wavelengths ? wavelengths->data() : nullptr;
  {
    py::gil_scoped_release unlocked;
    thread_local std::vector<double> kept_scratch;
    std::vector<double> large_scratch;
    std::vector<double>& scratch = scratch_size > kScratchKept ? large_scratch : kept_scratch;
    if (scratch.size() < scratch_size) scratch.resize(scratch_size);
    for (std::size_t k = 0; k < prepared.size(); ++k) {
      PreparedRun& run = prepared[k];
      if (run.target) run.out.lines = scratch.data();
      perform_prepared(run, parameter_texts[k], table, catalogue);
      if (w != nullptr) off[k] = wavelength_off(run.out.lines, positions[k], records, w, tolerance);
      if (run.target) {
        if (run.out.status == 0) write_to_target(*run.target, run.out.lines, records);
        blank_target_rows(*run.target, records);
        run.out.lines = nullptr;
      }
    }
  }
  py::list results;
  for (std::size_t k = 0; k < prepared.size(); ++k) {
    py::dict result = run_result(prepared[k], table);
    if (w != nullptr)
      result["wavelength_off"] =
          off[k].p < 0 ? py::object(py::none()) : py::object(py::make_tuple(off[k].p, off[k].i, off[k].value));
    results.append(result);
  }
  return results;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The irradsim core in this process: exact runs of the model, the report's values as arrays.";
  m.attr("__version__") = IRRADSIM_VERSION;
  m.attr("PARAMETER_FILE") = irr::kParameterFile;
  m.attr("TABLE_FILE") = irr::kTableFile;
  m.attr("REPORT_FILE") = irr::kReportFile;
  m.attr("CATALOGUE_FILE") = irr::kCatalogueFile;
  m.attr("LINE_FIELDS") = irr::kSpectralLineFields;
  m.attr("POSITION_VALUES") = irr::kPositionLineValues;
  // The report's statements by name, each as the lines it writes (layout_lines).
  m.attr("REPORT_LAYOUT") = report_layout();
  py::class_<Table, std::shared_ptr<Table>>(m, "Table",
                                            "A spectral table's text read once, as every run's reads would give it.")
      .def(py::init(&make_table), py::arg("data"), py::arg("limit"))
      .def_property_readonly("count", [](const Table& t) { return t.image.records.size(); })
      .def_property_readonly("items", &table_items, "the records' WL, ETR, ABW, ABO, ABG as each step left them")
      .def_property_readonly("assigned", &table_assigned, "which items each record's step assigned (bit k: item k)")
      .def_property_readonly("end_status", [](const Table& t) { return static_cast<int>(t.image.end_status); })
      .def_property_readonly("end_record", [](const Table& t) { return t.image.end_record; })
      .def_property_readonly("data", [](const Table& t) { return py::bytes(t.bytes); });
  m.def("parameter_text", &parameter_text, py::arg("surface"), py::arg("units"), py::arg("tau5"), py::arg("alpha"),
        py::arg("ozone"), py::arg("water"), py::arg("tilt"), py::arg("pressure"), py::arg("day"), py::arg("records"),
        py::arg("reflectance"), py::arg("zenith"), py::arg("incidence"),
        "The parameter file's bytes for these singles, each text proven to read back as its single.");
  m.def("read_single", &read_single, py::arg("text"),
        "The single the reader reads from text (one value), or None when it reads none.");
  m.def("text_for_single", &text_for_single, py::arg("x"),
        "The shortest text the reader reads as the single x, or None (NaN, infinity).");
  m.def("run", &run, py::arg("parameter_text"), py::arg("table"), py::arg("catalogue"), py::arg("positions"),
        py::arg("records"), py::arg("report") = false,
        "One run: a dict of status, failure (the report's bytes), lines (positions x records x LINE_FIELDS), "
        "positions (positions x POSITION_VALUES), positions_done, lines_done; with report, also the report's bytes as "
        "the program writes its file.");
  m.def("run_many", &run_many, py::arg("parameter_texts"), py::arg("table"), py::arg("catalogue"), py::arg("positions"),
        py::arg("records"), py::arg("wavelengths") = py::none(), py::arg("tolerance") = 0.0,
        py::arg("targets") = py::none(),
        "Runs of the parameter texts (each of its positions) on the table, one after the other: a list of run's "
        "dicts, the interpreter's lock released once for them all; with wavelengths (one a record), each gives too "
        "the first line whose first value does not lie within tolerance of its record's, a NaN excepted, (position, "
        "record, value), or None (wavelength_off); with targets (one a run: None, or (rows, [(array, field), ...][, "
        "blank rows])), a "
        "run that succeeds writes field `field` of its position p's lines into row rows[p] of each array instead of "
        "returning its lines (written true), and the blank rows are set to 0 after it, whatever it did.");
  irr_bindings::bind_reader(m);
}
