// A file made in its target's directory that has no name until it is
// complete: unnamed (O_TMPFILE) where the file system offers that and /proc
// can link it, else under a claimed temporary name beside the target. Either
// way a killed process leaves nothing that a later sweep of the directory
// does not remove.
#pragma once

#include <sys/types.h>

#include <string>


namespace platform::posix {

struct StagedFile {
  int fd = -1;
  std::string name;  // its claimed temporary name while it has one; "" while unnamed
};

// Opens a new, empty file with `mode` for the target `target`. False with the
// last error.
bool stage_open(const std::string &target, mode_t mode, StagedFile *staged);
// Gives the complete file the name `target` where nothing has it yet: true
// when it did, false (with errno EEXIST) when `target` exists. Only for an
// unnamed file; a named one answers false.
bool stage_link_new(StagedFile *staged, const std::string &target);
// Gives an unnamed file a claimed temporary name beside `target`; nothing
// for a named one. False with the last error.
bool stage_name(StagedFile *staged, const std::string &target);
// The file took its target's name by a rename: its temporary name's claim
// ends, and the descriptor is closed.
void stage_placed(StagedFile *staged);
// Removes the temporary name, if any, with its claim, and closes.
void stage_drop(StagedFile *staged);

}  // namespace platform::posix
