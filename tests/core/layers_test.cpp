// The core's layers as its sources show them: text includes nothing of ours
// but itself, level nothing above it, wave nothing of commands, and neither
// wave nor commands touches the file system but through the seam Sys()
// (text and level not at all), so that the fault tests can fail every call
// the program makes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The calls that reach files, folders or descriptors. Calls that touch no
// file and cannot fail (getpid, the clock, the environment) need no seam.
const std::set<std::string> kFileCalls = {
    "open", "openat", "openat2", "creat", "close", "close_range", "fstat", "stat", "lstat", "fstatat", "statx",
    "pread", "pwrite", "read", "write", "readv", "writev", "preadv", "pwritev", "fdatasync", "fsync", "sync",
    "syncfs", "sync_file_range", "ftruncate", "truncate", "lseek", "flock", "fcntl", "ioctl", "fchown", "chown",
    "lchown", "fchownat", "fchmod", "chmod", "fchmodat", "flistxattr", "listxattr", "llistxattr", "fgetxattr",
    "getxattr", "lgetxattr", "fsetxattr", "setxattr", "lsetxattr", "fremovexattr", "removexattr", "lremovexattr",
    "fstatvfs", "statvfs", "fstatfs", "statfs", "rename", "renameat", "renameat2", "link", "linkat", "symlink",
    "symlinkat", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "access", "faccessat", "euidaccess",
    "fdopendir", "opendir", "readdir", "closedir", "scandir", "readlink", "readlinkat", "realpath", "geteuid",
    "getuid", "futimens", "utimensat", "utime", "utimes", "dup", "dup2", "dup3", "mmap", "munmap", "fallocate",
    "posix_fallocate", "posix_fadvise", "copy_file_range", "sendfile", "fopen", "fdopen", "freopen", "fclose",
    "mkstemp", "mkdtemp", "tmpfile", "chdir", "fchdir", "syscall"};
// Names after std:: that reach files: the C library's, and the streams and
// std::filesystem, which bypass the seam altogether.
const std::set<std::string> kStdFileNames = {"rename", "fopen", "freopen", "fclose", "tmpfile",
                                             "filesystem", "fstream", "ifstream", "ofstream"};
const std::set<std::string> kKeywords = {"return", "else", "do", "case", "throw", "co_return", "co_await",
                                         "not", "and", "or", "sizeof"};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The code without comments and literals, each left as a space, so that
// neither a comment nor a text that names a call counts.
std::string CodeOnly(const std::string& text) {
    std::string code;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
            ++i;
            code += ' ';
        } else {
            code += text[i++];
        }
    }
    return code;
}

struct Token {
    std::string text;
    size_t line;
};

std::vector<Token> Tokens(const std::string& code) {
    std::vector<Token> tokens;
    size_t line = 1;
    for (size_t i = 0; i < code.size();) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(c)) {
            ++i;
        } else if (std::isalnum(c) || c == '_') {
            size_t end = i;
            while (end < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_'))
                ++end;
            tokens.push_back({code.substr(i, end - i), line});
            i = end;
        } else {
            size_t n = 1;
            for (const char* two : {"::", "->", "&&", "||"})
                if (code.compare(i, 2, two) == 0) n = 2;
            tokens.push_back({code.substr(i, n), line});
            i += n;
        }
    }
    return tokens;
}

bool IsWord(const std::string& t) {
    return !t.empty() && (std::isalnum(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// Each call in the code that goes to the system itself and not through
// Sys(), as "line N: call". A name declared or defined as our own function
// ("bool read(Window& w)") or called as a member ("io_.read(w)") is none.
std::vector<std::string> RawCalls(const std::string& source) {
    const std::vector<Token> t = Tokens(CodeOnly(source));
    std::vector<std::string> found;
    auto note = [&](size_t i, const std::string& what) {
        found.push_back("line " + std::to_string(t[i].line) + ": " + what);
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& name = t[i].text;
        const std::string before = i > 0 ? t[i - 1].text : "";
        const std::string twoBefore = i > 1 ? t[i - 2].text : "";
        if (before == "::" && twoBefore == "std" && kStdFileNames.count(name)) {
            note(i, "std::" + name);
            continue;
        }
        if (!kFileCalls.count(name) || i + 1 == t.size() || t[i + 1].text != "(") continue;
        if (before == "." || before == "->" || before == "~") continue;
        if (before == "::") {
            // A class's or namespace's own function; ::name is the system's.
            if (IsWord(twoBefore) || twoBefore == ">") continue;
            note(i, "::" + name);
            continue;
        }
        // A type before the name: a declaration or definition of our own.
        if (IsWord(before) && !kKeywords.count(before)) continue;
        if ((before == "*" || before == "&" || before == ">") && (IsWord(twoBefore) || twoBefore == ">"))
            continue;
        note(i, name);
    }
    return found;
}

struct ScanCase {
    const char* name;
    const char* code;
    size_t raw;  // how many raw calls the scan must find
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class RawCallScan : public testing::TestWithParam<ScanCase> {};

// The scan itself, so that a call it overlooks cannot pass the check below.
TEST_P(RawCallScan, FindsTheSystemsCallsOnly) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(RawCalls(c.code).size(), c.raw) << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawCallScan,
    testing::Values(ScanCase{"GlobalCall", "if (::fstat(fd, &st) == 0) x = 1;", 1},
                    ScanCase{"PlainCall", "void f() { unlink(path); }", 1},
                    ScanCase{"AfterReturn", "int f() { return open(p, O_RDONLY); }", 1},
                    ScanCase{"AfterAnd", "ok = ok && close(fd) == 0;", 1},
                    ScanCase{"StdRename", "std::rename(a, b);", 1},
                    ScanCase{"StdStream", "std::ifstream in(path);", 1},
                    ScanCase{"TwoOnALine", "(void)::unlink(a); (void)::rmdir(b);", 2},
                    ScanCase{"ThroughTheSeam", "Sys().unlink(path); Sys().fstat(fd, &st);", 0},
                    ScanCase{"Member", "io_.read(w); file->close(); temp_.write(x);", 0},
                    ScanCase{"OwnDeclarations", "bool read(Window& w) { return true; }\nWaveFile* open(int r);", 0},
                    ScanCase{"OwnDefinition", "void WaveFile::close() {}", 0},
                    ScanCase{"StdAlgorithm", "v.erase(std::remove(v.begin(), v.end(), x), v.end());", 0},
                    ScanCase{"InComment", "// ::open(path)\n/* unlink(p) */ x = 1;", 0},
                    ScanCase{"InText", "Say(\"open(\"); char c = '(';", 0}),
    [](const testing::TestParamInfo<ScanCase>& c) { return std::string(c.param.name); });

// The core's sources below src, each as its path there.
std::vector<std::pair<std::string, std::string>> Sources(const std::string& layer) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::directory_iterator(fs::path(PLENART_SOURCE_DIR) / "src" / layer)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".h" || ext == ".cpp" || ext == ".inc")
            files.emplace_back(layer + "/" + e.path().filename().string(), Read(e.path()));
    }
    return files;
}

TEST(Layers, TheSourcesAreThere) {
    for (const char* layer : {"level", "wave", "commands"}) EXPECT_GT(Sources(layer).size(), 3u) << layer;
    EXPECT_GT(Sources("text").size(), 1u);
}

// Each layer includes only itself and those below it.
TEST(Layers, NoIncludeRunsUpward) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> above = {
        {"text", {"level/", "wave/", "commands/", "app/", "cli/"}},
        {"level", {"wave/", "commands/", "app/", "cli/"}},
        {"wave", {"commands/", "app/", "cli/"}},
        {"commands", {"app/", "cli/"}},
    };
    for (const auto& [layer, higher] : above)
        for (const auto& [path, text] : Sources(layer)) {
            std::istringstream lines(text);
            size_t n = 0;
            for (std::string line; std::getline(lines, line);) {
                ++n;
                if (line.rfind("#include \"", 0) != 0) continue;
                for (const std::string& up : higher)
                    EXPECT_NE(line.rfind("#include \"" + up, 0), 0u) << path << ":" << n << ": " << line;
            }
        }
}

// Every file operation of the core goes through Sys(); only the seam's own
// table (wave/file_io.cpp) calls the system.
TEST(Layers, NoSystemCallBesideTheSeam) {
    for (const char* layer : {"text", "level", "wave", "commands"})
        for (const auto& [path, text] : Sources(layer)) {
            if (path == "wave/file_io.cpp") continue;
            for (const std::string& call : RawCalls(text)) ADD_FAILURE() << path << ", " << call;
        }
}

}  // namespace
