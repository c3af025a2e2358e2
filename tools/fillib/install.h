// fillib install: puts exported patterns where a drawing program looks for them (each
// user folder of the program, found from the environment as the program finds it, its
// Flatpak's too), or into LibreOffice's pattern list, keeps a record of what it wrote
// there, and on a later install of the same name replaces, or on an uninstall removes,
// only those files, as long as nobody changed them since.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/safe_save.h"

enum class InstallProgram { gimp, krita, inkscape, libreoffice };

// "gimp", "krita", "inkscape" or "libreoffice".
bool install_program_named(const std::string& word, InstallProgram& program);

// The environment variables the programs read, empty when unset; PATH finds the
// LibreOffice that is installed, and its shipped pattern list.
struct InstallEnvironment {
    std::string home = {}, xdg_config_home = {}, xdg_data_home = {}, gimp2_directory = {},
                gimp3_directory = {}, inkscape_profile_dir = {}, path = {};
};
InstallEnvironment install_environment_of_process();

// One place an install goes.
struct InstallFolder {
    std::string folder;       // ends without '/'
    std::string record;       // the record's path, a hidden file the programs do not load
    std::string program = {}; // as messages name it: "GIMP 3.0", "Krita (Flatpak)"
    bool own_folder = false;  // the folder is the install's own (GIMP's patterns/NAME)
    // LibreOffice: the user's pattern list, the list LibreOffice ships (the start of a
    // user's list where there is none yet; "" when none was found) and the lock file
    // LibreOffice holds while it runs on the profile.
    std::string list = {}, shipped_list = {}, lock = {};
};

// Every place an install of NAME for `program` goes:
//   GIMP:     USER/patterns/NAME/ for each GIMP that has set up its USER folder:
//             $GIMP2_DIRECTORY, else CONFIG/GIMP/2.10; $GIMP3_DIRECTORY, else
//             CONFIG/GIMP/3.0; and in the Flatpak's folder the same (3.0 when it has
//             neither yet)
//   Krita:    RESOURCES/patterns/, RESOURCES being the ResourceDirectory of
//             CONFIG/kritarc, else DATA/krita; the tag NAME.tag beside the patterns
//   Inkscape: $INKSCAPE_PROFILE_DIR/paint/, else CONFIG/inkscape/paint/
//   LibreOffice: the pattern list user/config/standard.sop of the profile
//             CONFIG/libreoffice/4, where it exists
// Krita and Inkscape also in their Flatpak's folders where those exist, and then in their
// own only where those exist too. CONFIG is $XDG_CONFIG_HOME, else ~/.config; DATA is
// $XDG_DATA_HOME, else ~/.local/share (relative XDG values are ignored, as the XDG
// rules say); a Flatpak's are ~/.var/app/ID/config and .../data. False with `error`
// when there is none (GIMP and LibreOffice set up their folders on their first start,
// only when there are none) or without a home.
bool install_folders(InstallProgram program, const std::string& name, const InstallEnvironment& env,
                     std::vector<InstallFolder>& folders, std::string& error);

// Whether NAME may name an install: 1 to 64 letters, digits, spaces and ._+- , not
// beginning with '.', '-' or a space (it becomes part of file names).
bool install_name_ok(const std::string& name, std::string& error);

// One file of an install: its name within the folder and what it holds. For a pattern
// list: the entry's name, its picture, and the picture's name in the list.
struct InstallFile {
    std::string name;
    std::vector<uint8_t> data;
    std::string member = {};
};

// What an install does: files written (new or replacing one of the earlier install),
// files of the earlier install no longer wanted, removed; the lines that say so.
struct InstallPlan {
    InstallFolder where;
    std::string install_name;
    std::vector<InstallFile> files;
    std::vector<std::string> removals; // file names in the folder, or list entries
    std::vector<std::string> kept;     // earlier files changed since: left, with a note
    bool uninstall = false;            // no files: the record goes too
    // A pattern list: the new list, and the list as read (its identity: absent when it
    // starts from the shipped one), for the save's check that nobody changed it since.
    std::vector<uint8_t> list_data = {};
    FileIdentity list_identity = {};
    std::string note = {}; // a line to print before the files (a stale lock ignored)
};

// Checks the folder before anything is written: refused (nothing touched) when a file
// to write exists and is not an unchanged file of the earlier install of the same name,
// or, for a pattern list, while LibreOffice runs on the profile, or when an entry of
// the same name that is not ours is there. With `uninstall` (and no files), plans the
// removal of what the earlier install wrote.
bool plan_install(const InstallFolder& where, const std::string& install_name,
                  const std::vector<InstallFile>& files, InstallPlan& plan, std::string& error,
                  bool uninstall = false);

// Makes the folders, writes the files and the record, removes the files the earlier
// install left and this one does not write (with `uninstall`: all of them, the record
// and the install's own folder when it is left empty). `report` gets one line a path.
bool carry_out_install(const InstallPlan& plan, std::vector<std::string>& report,
                       std::string& error);

// Whether the earlier install of NAME left a record at `where`.
bool install_recorded(const InstallFolder& where);

// The Krita tag file that gives the patterns (file names) the tag NAME.
std::string krita_tag_file(const std::string& name, const std::vector<std::string>& files);
