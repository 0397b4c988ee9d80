// The .xlsb reader, through open_workbook.
#include "fuzz_target.h"
#include "workbook_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::read_workbook_bytes(data, size, "xlsb");
    return 0;
}
