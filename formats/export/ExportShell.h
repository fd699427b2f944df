// What the mesh writers share in talking to the shell: the "save mesh"
// dialog, the "SAVING....." progress and the "Error cannot create" message.
#pragma once

#include "app/shell/ShellServices.h"

#include <cstdint>
#include <string>

// The save dialog of the mesh exports: one filter entry, the proposed name,
// the title "save mesh", asking before overwriting, the read-only box
// hidden, and `extension` added to a name typed without one. False when
// cancelled.
bool RunSaveMeshDialog(ShellOwner owner, const char* filterText, const char* filterPattern,
                       const std::string& proposedName, const char* extension, FileDialogResult& chosen);

// The stop-icon message naming a file that could not be written.
void ReportCannotCreate(ShellOwner owner, const std::string& path);

// Opens the progress window and moves its bar after every 10001 lines
// written out of `total`; closes it when it goes out of scope.
struct SaveProgress {
  explicit SaveProgress(int64_t total);
  ~SaveProgress();
  SaveProgress(const SaveProgress&) = delete;
  SaveProgress& operator=(const SaveProgress&) = delete;
  void LineWritten();

  int64_t total;
  int64_t written = 0;
  int32_t step = 0;
};
