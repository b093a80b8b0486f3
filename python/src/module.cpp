// zemtiff._zemtiff: the driver's documents for the Python side of the
// package (zemtiff/__init__.py), which gives them Python's idiom. Every call
// that reaches the driver runs with the interpreter lock released; the
// document's own lock keeps calls on one document from overlapping.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "document_handle.h"
#include "host_error.h"
#include "tag_values.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/tag_names.h"

namespace py = pybind11;
using namespace zempy;

namespace {

using Unlocked = py::call_guard<py::gil_scoped_release>;

// The exception classes, made once at import and kept by the module.
struct ErrorClasses {
  // Null until add_errors runs at import.
  PyObject *error = nullptr;
  PyObject *documentChanged = nullptr;
  PyObject *documentBusy = nullptr;
  PyObject *notATiff = nullptr;
  PyObject *noSuchPage = nullptr;
};
ErrorClasses errors;

// Gives a borrowed reference. Codes without a class of their own fall to the base class, so
// catching zemtiff.Error catches them all.
PyObject *class_for(int32_t code) {
  switch (code) {
    case kErrDocumentChanged: return errors.documentChanged;
    case kErrDocumentBusy: return errors.documentBusy;
    case kErrNotTiff: return errors.notATiff;
    case kErrNoSuchPage: return errors.noSuchPage;
    default: return errors.error;
  }
}

// An instance of the class for `code`, carrying the code, the driver's text
// and what was being done.
py::object make_error(int32_t code, const std::string &what, const std::string &note) {
  // The message is the exception's single argument, in the form "what: text (code); note". The
  // note appears there alone and has no attribute.
  const std::string text = ZemTiffErrorText(code);
  std::string message = what + ": " + text + " (" + std::to_string(code) + ")";
  if (!note.empty()) message += "; " + note;
  py::object error = py::reinterpret_borrow<py::object>(class_for(code))(message);
  error.attr("code") = code;
  error.attr("text") = text;
  error.attr("what") = what;
  return error;
}

// Returns the reference that PyErr_NewExceptionWithDoc made. The module takes another one, so the
// pointer in `errors` stays valid even if the name is deleted from the module.
PyObject *new_class(py::module_ &m, const char *name, const char *doc, PyObject *bases) {
  const std::string qualified = std::string("zemtiff.") + name;
  PyObject *cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
  if (cls == nullptr) throw py::error_already_set();
  m.add_object(name, py::handle(cls));
  return cls;
}

void add_errors(py::module_ &m) {
  // Made first, because the other classes name it as their base.
  errors.error = new_class(m, "Error",
                           "A call of the driver failed: `code` is the driver's code, `text` its English text, "
                           "`what` what was being done.",
                           nullptr);
  py::tuple justError = py::make_tuple(py::handle(errors.error));
  errors.documentChanged = new_class(m, "DocumentChanged",
                                     "Another writer changed the document since this handle read it; nothing "
                                     "was written. Pages are indexed anew: take them again and retry.",
                                     justError.ptr());
  errors.documentBusy = new_class(m, "DocumentBusy",
                                  "Another writer held the document's writer lock longer than the lock wait.",
                                  justError.ptr());
  errors.notATiff = new_class(m, "NotATiff", "The file is not a TIFF document this driver reads.", justError.ptr());
  // With two bases, both `except zemtiff.Error` and `except IndexError` catch a missing page.
  py::tuple pageBases = py::make_tuple(py::handle(errors.error), py::handle(PyExc_IndexError));
  errors.noSuchPage = new_class(m, "NoSuchPage", "No page at that index.", pageBases.ptr());
  // pybind11 asks translators registered later first, so these types are seen before its own rule
  // would turn a runtime_error into RuntimeError. An exception that matches no handler here leaves
  // the lambda and goes on to the next translator. By then a call's guard has been unwound, so the
  // interpreter lock is held again and Python objects may be made.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const DriverError &e) {
      py::object error = make_error(e.code, e.what, e.note);
      // The finished instance is raised under its own type, which keeps its `code`, `text` and
      // `what`.
      PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    } catch (const ClosedDocument &e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const BadValue &e) {
      PyErr_SetString(e.overflow ? PyExc_OverflowError : PyExc_TypeError, e.what());
    }
  });
}

py::list tags_of(DocumentHandle &doc, int32_t number) {
  std::vector<RawTag> raw;
  {
    // Released for the driver's work alone: the block ends before tag_value makes Python objects,
    // which needs the lock back.
    py::gil_scoped_release unlocked;
    raw = doc.tags(number);
  }
  py::list out;
  // The flags are not handed on; tag_value has already used them to tell UTF-16 text.
  for (const RawTag &tag : raw) out.append(py::make_tuple(tag.id, tag.type, tag_value(tag)));
  return out;
}

void set_tag(DocumentHandle &doc, int32_t number, uint32_t id, py::handle value, std::optional<uint32_t> type,
             std::optional<uint32_t> existing) {
  // Encoded before the document is touched and while the interpreter lock is held, so a value that
  // does not fit throws with nothing changed. What passes on to the driver is plain C++ data.
  EncodedValues values = encode_tag_value(id, value, type, existing);
  py::gil_scoped_release unlocked;
  doc.set_tag(number, id, values.type, values.count, values.bytes);
}

// Compression, photometric and planar configuration go out as numbers; code_name below looks up
// names for such codes.
py::dict facts_of(DocumentHandle &doc, int32_t number) {
  PageFacts f;
  {
    py::gil_scoped_release unlocked;
    f = doc.facts(number);
  }
  py::dict out;
  out["width"] = f.width;
  out["length"] = f.length;
  out["samples_per_pixel"] = f.samples;
  out["bits_per_sample"] = f.bits;
  out["compression"] = f.compression;
  out["photometric"] = f.photometric;
  out["planar_configuration"] = f.planar;
  out["tiled"] = f.tiled;
  out["pieces"] = f.pieces;
  out["data_bytes"] = f.dataBytes;
  return out;
}

py::object next_piece(SegmentReader &reader) {
  std::optional<std::string> piece;
  {
    py::gil_scoped_release unlocked;
    piece = reader.next();
  }
  // Tests whether there is a piece, not whether it has bytes: an empty strip or tile comes out as
  // b"" and the iteration goes on.
  if (!piece) throw py::stop_iteration();
  return py::bytes(*piece);
}

// A null name means that the tables do not know the number; Python gets None for it and no
// exception.
py::object optional_name(const char *name) { return name != nullptr ? py::object(py::str(name)) : py::none(); }

}  // namespace

PYBIND11_MODULE(_zemtiff, m) {
  m.doc() = "The ZEMTIFF driver's documents, as the zemtiff package uses them (page numbers from 1).";
  // Comes before the other definitions, so that no call can fail while the class pointers are
  // still null.
  add_errors(m);

  // Held by shared_ptr because segments() calls shared_from_this, which needs an owner of that
  // kind.
  py::class_<DocumentHandle, std::shared_ptr<DocumentHandle>>(m, "Handle")
      .def(py::init([](std::string path, std::string mode, std::optional<int> sync, std::optional<double> lockWait,
                       bool bigEndian) {
             // The arguments are C++ values by now, so the lock can be released for the opening,
             // which may wait for another writer.
             OpenOptions options{std::move(path), std::move(mode), sync, lockWait, bigEndian};
             py::gil_scoped_release unlocked;
             return std::make_shared<DocumentHandle>(std::move(options));
           }),
           py::arg("path"), py::arg("mode"), py::arg("sync") = py::none(), py::arg("lock_wait") = py::none(),
           py::arg("big_endian") = false)
      .def_property_readonly("path", [](DocumentHandle &d) { return d.options().path; })
      .def_property_readonly("mode", [](DocumentHandle &d) { return d.options().mode; })
      .def_property_readonly("closed", &DocumentHandle::closed, Unlocked())
      .def("close", &DocumentHandle::close, Unlocked())
      .def("page_count", &DocumentHandle::page_count, Unlocked())
      .def("byte_order", &DocumentHandle::byte_order, Unlocked())
      .def("move", &DocumentHandle::move, Unlocked())
      .def("delete", &DocumentHandle::remove, Unlocked())
      .def("edit_begin", &DocumentHandle::edit_begin, Unlocked())
      .def("edit_commit", &DocumentHandle::edit_commit, Unlocked())
      .def("edit_abort", &DocumentHandle::edit_abort, Unlocked())
      .def_property_readonly("in_edit", &DocumentHandle::in_edit, Unlocked())
      .def("tags", &tags_of)
      .def("set_tag", &set_tag, py::arg("number"), py::arg("id"), py::arg("value"), py::arg("type") = py::none(),
           py::arg("existing") = py::none())
      .def("unset_tag", &DocumentHandle::unset_tag, Unlocked())
      .def("facts", &facts_of)
      .def("copy_page", &DocumentHandle::copy_page, Unlocked())
      .def("compact", &DocumentHandle::compact, Unlocked())
      .def("segments", &DocumentHandle::segments, Unlocked());

  // Has no constructor for Python: readers come from Handle.segments, whose unique_ptr fits the
  // default holder. A reader owns a share of its document, so the Handle object may go first. It
  // is its own iterator and can be run through once.
  py::class_<SegmentReader>(m, "SegmentReader")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &next_piece)
      .def("close", &SegmentReader::close, Unlocked());

  m.def("tag_name", [](uint32_t id) { return optional_name(zemtiff::tiff_tag_name(id)); });
  // Text that names no tag gives None, so the caller decides whether that is an error.
  m.def("tag_id", [](const std::string &text) -> py::object {
    uint32_t id = 0;
    if (!zemtiff::tag_id_of(text, &id)) return py::none();
    return py::int_(id);
  });
  m.def("type_name", [](uint32_t type) { return optional_name(zemtiff::value_type_name(type)); });
  // Works as tag_id does, for the names of value types.
  m.def("type_id", [](const std::string &text) -> py::object {
    uint32_t type = 0;
    if (!zemtiff::value_type_of(text, &type)) return py::none();
    return py::int_(type);
  });
  m.def("code_name", [](uint32_t tag, uint32_t value) { return optional_name(zemtiff::code_name(tag, value)); });
  // Returns the exception without raising it, so Python code can raise the same classes with the
  // same attributes for failures it finds itself.
  m.def("error", [](int32_t code, const std::string &what) { return make_error(code, what, {}); });
  m.def("error_text", [](int32_t code) { return std::string(ZemTiffErrorText(code)); });
  // Plain ints, like the `code` attribute of an exception, so the two can be compared.
  m.attr("ERR_NO_SUCH_PAGE") = static_cast<int>(kErrNoSuchPage);
  m.attr("ERR_EDIT_BATCH") = static_cast<int>(kErrEditBatch);
}
