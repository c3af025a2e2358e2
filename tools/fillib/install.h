// fillib install: puts exported patterns where a drawing program looks for them (its
// user folder, found from the environment as the program finds it), keeps a record of
// what it wrote there, and on a later install of the same name replaces only those
// files, as long as nobody changed them since.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class InstallProgram { gimp, krita, inkscape };

// "gimp", "krita" or "inkscape".
bool install_program_named(const std::string& word, InstallProgram& program);

// The environment variables the programs read, empty when unset.
struct InstallEnvironment {
    std::string home, xdg_config_home, xdg_data_home, gimp2_directory, gimp3_directory,
        inkscape_profile_dir;
};
InstallEnvironment install_environment_of_process();

// Where an install of NAME goes, and the record of it:
//   GIMP:     USER/patterns/NAME/, USER = $GIMP2_DIRECTORY, else $GIMP3_DIRECTORY, else
//             CONFIG/GIMP/2.10 (CONFIG/GIMP/3.0 when only that one exists)
//   Krita:    DATA/krita/patterns/
//   Inkscape: $INKSCAPE_PROFILE_DIR/paint/, else CONFIG/inkscape/paint/
// CONFIG is $XDG_CONFIG_HOME, else ~/.config; DATA is $XDG_DATA_HOME, else ~/.local/share
// (relative XDG values are ignored, as the XDG rules say). False without a home.
struct InstallFolder {
    std::string folder; // ends without '/'
    std::string record; // the record's path, a hidden file the programs do not load
    // A folder the program makes itself on its first start, which must be there before
    // anything is put into it (GIMP sets up a user folder only when there is none), or "".
    std::string program_folder = {};
};
bool install_folder(InstallProgram program, const std::string& name, const InstallEnvironment& env,
                    InstallFolder& where, std::string& error);

// Whether NAME may name an install: 1 to 64 letters, digits, spaces and ._+- , not
// beginning with '.', '-' or a space (it becomes part of file names).
bool install_name_ok(const std::string& name, std::string& error);

// One file of an install: its name within the folder and what it holds.
struct InstallFile {
    std::string name;
    std::vector<uint8_t> data;
};

// What an install does: files written (new or replacing one of the earlier install),
// files of the earlier install no longer wanted, removed; the lines that say so.
struct InstallPlan {
    InstallFolder where;
    std::string install_name;
    std::vector<InstallFile> files;
    std::vector<std::string> removals; // file names in the folder
    std::vector<std::string> kept;     // earlier files changed since: left, with a note
};

// Checks the folder before anything is written: refused (nothing touched) when the
// program has not made its own folder yet, or when a file to write exists and is not an
// unchanged file of the earlier install of the same name.
bool plan_install(const InstallFolder& where, const std::string& install_name,
                  const std::vector<InstallFile>& files, InstallPlan& plan, std::string& error);

// Makes the folders, writes the files and the record, removes the files the earlier
// install left and this one does not write. `report` gets one line a path.
bool carry_out_install(const InstallPlan& plan, std::vector<std::string>& report,
                       std::string& error);
