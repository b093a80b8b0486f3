// Tag values between Python and the tag engine: int for the integer types,
// fractions.Fraction for RATIONAL and SRATIONAL, float for FLOAT and DOUBLE,
// str for ASCII and the engine's UTF-16 text, bytes for BYTE (which is how
// the driver holds a file's UNDEFINED too) and for types it does not know;
// a tuple where a tag holds more than one value, or none. Orientation goes
// in TIFF's numbering, as a file holds it and the tool shows it; the driver's
// lists hold the host's.
#pragma once

#include <optional>

#include <pybind11/pybind11.h>

#include "document_handle.h"

namespace zempy {

namespace py = pybind11;

py::object tag_value(const RawTag &tag);

struct EncodedValues {
  uint32_t type = 0;
  uint32_t count = 0;
  std::string bytes;  // the engine's layout, host order
};

// `value` in `type` when one is asked for; else in `existing`, the type of
// the tag the page has, when the value fits it; else in the type the value
// calls for (str ASCII, bytes BYTE, floats DOUBLE, fractions RATIONAL or
// SRATIONAL, integers SHORT or LONG or, negative, SSHORT or SLONG). Throws
// BadValue when it fits no type it may take.
EncodedValues encode_tag_value(uint32_t id, const py::handle &value, std::optional<uint32_t> type,
                               std::optional<uint32_t> existing);

}  // namespace zempy
