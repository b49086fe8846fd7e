#pragma once
// A small program for tests that records how it was started: a shell script in a
// test's temporary folder that appends each argument it receives to its log as one line
// "[argument]", then a line "end". Tests name it where the program would start a real
// application, and read back exactly which arguments arrived, one by one.

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

class ArgumentRecorder {
public:
    // Writes the script `<folder>/<name>` (the folder must not hold a single quote).
    explicit ArgumentRecorder(const std::string& folder, const std::string& name = "recorder")
        : program_(folder + "/" + name), log_(folder + "/" + name + ".log") {
        std::ofstream script(program_, std::ios::binary);
        script << "#!/bin/sh\n"
               << "log='" << log_ << "'\n"
               << "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$log\"; done\n"
               << "printf 'end\\n' >> \"$log\"\n";
        script.close();
        ::chmod(program_.c_str(), 0700);
    }

    const std::string& program() const { return program_; }
    const std::string& logPath() const { return log_; }

    // The arguments of every start so far, in order.
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
                out.push_back(line.substr(1, line.size() - 2));
        }
        return out;
    }
    // How many times the program ran to its end.
    int runs() const {
        int count = 0;
        for (const std::string& line : lines())
            count += line == "end" ? 1 : 0;
        return count;
    }

private:
    std::vector<std::string> lines() const {
        std::ifstream in(log_, std::ios::binary);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }

    std::string program_;
    std::string log_;
};

}  // namespace TestSupport
