/*
 * Gives the abstract ImportSink its defaulted destructor, out of line.
 */
#include "import/ImportOptions.h"

namespace import {

ImportSink::~ImportSink() = default;

} // namespace import
