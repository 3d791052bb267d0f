#include "io/io_error.h"

#include <cstring>

namespace tonerender {

std::string IoError::Message() const { return path + ": " + std::strerror(error_number); }

}  // namespace tonerender
