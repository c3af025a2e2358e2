// End to end, one core checked twice: each session of tests/web/sessions runs on the
// native program and on the browser build's core under Node (build-web/filledit-node.js,
// made by scripts/web), in two installations alike; every file they leave must be the
// same byte for byte, and every screenshot the same pixel for pixel (the two PNG
// encoders compress differently).
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Where scripts/web put the Node build: FILLEDIT_WEB_BUILD, else build-web/ of the tree.
std::string web_build_dir()
{
    const char* dir = std::getenv("FILLEDIT_WEB_BUILD");
    return dir && *dir ? dir : FILLEDIT_SOURCE_DIR "/build-web";
}

// Why the Node runs cannot be made here, or empty when they can.
std::string why_no_node_build()
{
    if (!file_exists(web_build_dir() + "/filledit-node.js"))
        return "no " + web_build_dir() + "/filledit-node.js (scripts/web --build makes it)";
    if (std::system("node --version >/dev/null 2>&1") != 0)
        return "no node on PATH";
    return "";
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script with its shot folder: "@" at the start of a shot's file name.
std::string with_shot_folder(const std::string& script, const std::string& folder)
{
    std::string out;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("shot @/", 0) == 0)
            line = "shot " + folder + line.substr(6);
        out += line + "\n";
    }
    return out;
}

// Every file of the installation (drive C:) and every screenshot, by its path below
// `root` (the harness's own files beside them are left out).
std::map<std::string, std::string> files_under(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const char* folder : {"c", "shots"})
        for (const auto& entry : fs::recursive_directory_iterator(root + "/" + folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), root).string()] = entry.path().string();
    return files;
}

struct Session {
    std::string name;
    std::string script;
};

std::vector<Session> sessions()
{
    std::vector<Session> list;
    for (const auto& entry : fs::directory_iterator(FILLEDIT_SOURCE_DIR "/tests/web/sessions"))
        if (entry.path().extension() == ".script")
            list.push_back({entry.path().stem().string(), read_text(entry.path().string())});
    std::sort(list.begin(), list.end(),
              [](const Session& a, const Session& b) { return a.name < b.name; });
    return list;
}

// One session in a fresh installation (a library of 25 patterns), by `program`.
// The installation's root is kept for the comparison; the caller removes it.
Install run_session(const Session& s, const std::string& program, RunResult& result)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(25));
    fs::create_directories(in.root + "/shots");
    result =
        run_filledit(in, with_shot_folder(s.script, in.root + "/shots"), {"cXDEMO"}, {}, program);
    return in;
}

// The test list names each session, not its bytes.
void PrintTo(const Session& s, std::ostream* os)
{
    *os << s.name;
}

class WebNode : public testing::TestWithParam<Session> {};

TEST_P(WebNode, SameFilesAndPicturesAsTheNativeProgram)
{
    const std::string why = why_no_node_build();
    if (!why.empty())
        GTEST_SKIP() << why;
    const Session& s = GetParam();

    // The Node build runs as a program of its own, through a small starter.
    char folder_template[] = "/tmp/filledit-web-node-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string starter = std::string(folder_template) + "/filledit-node";
    {
        std::ofstream out(starter);
        out << "#!/bin/sh\nexec node --no-experimental-fetch '" << web_build_dir()
            << "/filledit-node.js' \"$@\"\n";
    }
    fs::permissions(starter, fs::perms::owner_all);

    RunResult native_run, node_run;
    const Install native = run_session(s, FILLEDIT_BIN, native_run);
    const Install node = run_session(s, starter, node_run);
    EXPECT_EQ(native_run.status, 0) << native_run.err;
    EXPECT_EQ(node_run.status, native_run.status) << node_run.err;
    EXPECT_EQ(node_run.err, native_run.err);

    const auto native_files = files_under(native.root);
    const auto node_files = files_under(node.root);
    std::vector<std::string> native_names, node_names;
    for (const auto& [name, path] : native_files)
        native_names.push_back(name);
    for (const auto& [name, path] : node_files)
        node_names.push_back(name);
    EXPECT_EQ(node_names, native_names);
    int shots = 0;
    for (const auto& [name, path] : native_files) {
        const auto other = node_files.find(name);
        if (other == node_files.end())
            continue;
        if (fs::path(name).extension() == ".png") {
            ++shots;
            const Screen a = read_screen(path), b = read_screen(other->second);
            EXPECT_EQ(b.width, a.width) << name;
            EXPECT_EQ(b.height, a.height) << name;
            EXPECT_TRUE(a.pixels == b.pixels) << name << ": the pictures differ";
        } else {
            EXPECT_TRUE(read_bytes(path) == read_bytes(other->second)) << name << " differs";
        }
    }
    EXPECT_GT(shots, 0) << "the session takes no screenshot";

    remove_install(native);
    remove_install(node);
    fs::remove_all(folder_template);
}

INSTANTIATE_TEST_SUITE_P(Sessions, WebNode, testing::ValuesIn(sessions()),
                         [](const testing::TestParamInfo<Session>& info) {
                             return info.param.name;
                         });

} // namespace
