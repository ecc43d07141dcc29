// The command interpreter, as far as the uninstaller's script needs it: cmd.exe or command.com
// reading a batch file line by line, again from the file for each line, and running del, rd,
// deltree, "if exist ... goto", "if [not] "..."=="..." ..." and labels against the simulated
// files. A line it does not know is reported, not guessed at.
#include "sim/world.h"

#include <algorithm>

#include "sim/code_pages.h"

namespace sim::detail {

namespace {

const int StepLimit = 10000;

struct Interpreter {
    bool nt;
    std::string scriptPath;  // ANSI
};

// Expands %% and %OS% as the interpreter does when it reads a line; any other variable is
// reported.
bool ExpandLine(const Interpreter& interpreter, const std::string& line, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            out += line[i];
        } else if (line.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else if (line.compare(i, 4, "%OS%") == 0) {
            out += interpreter.nt ? "Windows_NT" : "";
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// A quoted argument at the start of text: its inside, and text moved past it and its blanks.
bool TakeQuoted(std::string& text, std::string& inside)
{
    if (text.empty() || text[0] != '"' || text.find('"', 1) == std::string::npos) {
        return false;
    }
    size_t end = text.find('"', 1);
    inside = text.substr(1, end - 1);
    text = text.substr(end + 1);
    text.erase(0, text.find_first_not_of(' '));
    return true;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The path as the file system reads the OEM bytes the interpreter hands it.
std::string AnsiPath(const std::string& oem)
{
    return sim::OemToAnsi(oem);
}

void RemoveTree(const std::string& normal)
{
    std::string prefix = normal + "\\";
    for (auto it = world.entries.lower_bound(prefix);
         it != world.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = world.entries.erase(it);
    }
    world.entries.erase(normal);
}

// Runs one command; "" when it ran (or failed as the command itself fails), else the reason
// the interpreter cannot run it. A goto sets label.
std::string RunCommand(const Interpreter& interpreter, std::string command, std::string& label);

std::string RunIf(const Interpreter& interpreter, std::string rest, std::string& label)
{
    bool negate = StartsWith(rest, "not ");
    if (negate) {
        rest = rest.substr(4);
    }
    std::string path;
    if (StartsWith(rest, "exist ")) {
        rest = rest.substr(6);
        if (!TakeQuoted(rest, path)) {
            return "if exist without a quoted path";
        }
        std::string normal = PathKey(AnsiPath(path).c_str());
        bool holds = FindEntry(normal) != nullptr;
        return holds != negate ? RunCommand(interpreter, rest, label) : "";
    }
    std::string left, right;
    size_t equals = rest.find("==");
    if (equals == std::string::npos) {
        return "if without a comparison";
    }
    std::string leftText = rest.substr(0, equals);
    std::string rightText = rest.substr(equals + 2);
    if (!TakeQuoted(leftText, left) || !leftText.empty() || !TakeQuoted(rightText, right)) {
        return "if with an unquoted comparison";
    }
    return (left == right) != negate ? RunCommand(interpreter, rightText, label) : "";
}

std::string RunCommand(const Interpreter& interpreter, std::string command, std::string& label)
{
    // cmd.exe runs commands joined by "&" one after the other, from the line it has read;
    // command.com hands "&" to the command as one more argument.
    size_t join = interpreter.nt ? command.find(" & ") : std::string::npos;
    if (join != std::string::npos) {
        std::string first = RunCommand(interpreter, command.substr(0, join), label);
        return first.empty() ? RunCommand(interpreter, command.substr(join + 3), label) : first;
    }
    std::string path;
    if (StartsWith(command, "if ")) {
        return RunIf(interpreter, command.substr(3), label);
    }
    if (StartsWith(command, "goto ")) {
        label = command.substr(5);
        return "";
    }
    if (StartsWith(command, "del ")) {
        command = command.substr(4);
        if (!TakeQuoted(command, path)) {
            return "del without a quoted path";
        }
        if (command.empty()) {
            DeleteFileA(AnsiPath(path).c_str());
        }
        return "";  // command.com: "Too many parameters", nothing deleted
    }
    if (StartsWith(command, "rd ")) {
        command = command.substr(3);
        if (!TakeQuoted(command, path) || !command.empty()) {
            return "rd without one quoted path";
        }
        RemoveDirectoryA(AnsiPath(path).c_str());
        return "";
    }
    if (StartsWith(command, "deltree /y ")) {
        command = command.substr(11);
        if (!TakeQuoted(command, path) || !command.empty()) {
            return "deltree without one quoted path";
        }
        if (!interpreter.nt) {  // Windows NT has no DELTREE: "not recognized"
            RemoveTree(PathKey(AnsiPath(path).c_str()));
        }
        return "";
    }
    return "unknown command: " + command;
}

std::vector<std::string> ReadLines(const std::string& contents)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = contents.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(contents.substr(start, end - start));
    }
    if (start < contents.size()) {
        lines.push_back(contents.substr(start));
    }
    return lines;
}

}  // namespace

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

std::string RunScript(const std::string& path, bool nt)
{
    std::string ansiPath = TextToAnsi(path);
    Interpreter interpreter{nt, ansiPath};
    if (!FindEntry(PathKey(ansiPath.c_str()))) {
        return "no script at " + path;
    }
    size_t next = 0;
    for (int step = 0; step < StepLimit; ++step) {
        // Read again for each line: a script that is gone ends here.
        Entry* script = FindEntry(PathKey(ansiPath.c_str()));
        if (!script) {
            return "";
        }
        std::vector<std::string> lines = ReadLines(script->contents);
        if (next >= lines.size()) {
            return "";
        }
        std::string line;
        if (!ExpandLine(interpreter, lines[next++], line)) {
            return "unknown variable in: " + lines[next - 1];
        }
        if (line.empty() || line == "@echo off" || line[0] == ':') {
            continue;
        }
        std::string label;
        std::string failure = RunCommand(interpreter, line, label);
        if (!failure.empty()) {
            return failure;
        }
        if (!label.empty()) {
            auto at = std::find(lines.begin(), lines.end(), ":" + label);
            if (at == lines.end()) {
                return "no label " + label;
            }
            next = (size_t)(at - lines.begin()) + 1;
        }
    }
    return "the script does not end";
}

}  // namespace sim
