// A private X server for a test or a benchmark that shows a real window: Xvfb on a
// display number of its own choosing (no TCP), ended by its pid when the object goes.
// display() is empty when it could not be started.
#pragma once

#include "common/running_child.h"

#include <string>

namespace test_support {

class XvfbDisplay {
public:
    XvfbDisplay() : server_(spec()) {
        if (const auto number = server_.read_output_line(31); number && !number->empty()) display_ = ":" + *number;
        server_.close_output();
    }
    const std::string& display() const { return display_; }

private:
    // Xvfb writes the number it chose as a line on the descriptor -displayfd names: here
    // its standard output, a pipe of ours.
    static ChildSpec spec() {
        ChildSpec spec;
        spec.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
        spec.output = ChildStream::pipe();
        spec.error = ChildStream::write("/dev/null");
        return spec;
    }

    RunningChild server_;
    std::string display_;
};

}  // namespace test_support
