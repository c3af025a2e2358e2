// Where the window's screenshots go: the desktop's pictures folder, as the user's
// XDG_PICTURES_DIR or ~/.config/user-dirs.dirs names it, else ~/Pictures; never the
// folder the program runs in. Names carry the time they were taken.
#pragma once
#include <ctime>
#include <string>

// The folder, as an absolute path; "" with the reason in `why` when there is none.
// ~/Pictures is made when it is the one and missing.
std::string window_pictures_folder(std::string& why);

// The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file, with $HOME as
// `home`; "" when the text names none, or none as an absolute path.
std::string window_user_dirs_pictures(const std::string& text, const std::string& home);

// `folder`/filledit-YYYYMMDD-HHMMSS.png at local time `when`, or with -2, -3 ... on
// the name while one of that name is there; `raw` says "-raw" before ".png".
std::string window_shot_path(const std::string& folder, time_t when, bool raw);
