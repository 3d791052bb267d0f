#pragma once
// Following an output path one name at a time, as the kernel does, with the
// owner rule for links applied to every link on the way, the directories'
// as much as the last name's.

#include <string>

#include "io/unique_fd.h"

namespace tonerender {

// Where a path leads: the directory that its last name is looked up in, held
// open (O_PATH) so that no link swapped in later on the way can move it, and
// that name, which is no symbolic link when it was looked at and may name
// nothing at all (a file still to be created). A path that ends in "/", "."
// or ".." leads to a directory, named "." or ".." in it.
struct WalkedPath {
  UniqueFd directory;
  std::string name;
};

// Walks `path` from the working directory, or from "/" when it starts with
// one, following every symbolic link met (a relative target taken from its
// link's directory), at most 40 of them (the kernel's MAXSYMLINKS) before
// ELOOP. Returns 0 with `walked` set, or the errno of the failure: ENOENT or
// ENOTDIR for a directory on the way that is missing or none, EISDIR for a
// missing last name that a trailing "/" asks to be a directory, EACCES for a
// link that the owner rule refuses.
//
// The owner rule is the kernel's fs.protected_symlinks, applied whatever that
// setting says: a link that lies in a sticky directory everybody may write
// to, such as /tmp, is followed only when it belongs to this user or to the
// directory's owner. Another user's link planted there can then neither lead
// the run to a file of someone else's nor make it create one where they
// choose, whichever name of the path it stands for.
int WalkPath(const std::string& path, WalkedPath& walked);

}  // namespace tonerender
