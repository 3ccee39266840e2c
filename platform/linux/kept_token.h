#pragma once
// A token the desktop hands the program to show at its next start (the remote-desktop portal's
// restore token: with it the desktop lets the program in without asking again), kept for this
// user between launches in one small file of the program's own state folder,
// $XDG_STATE_HOME/tapwright (the folder 0700, the file 0600). The token is a credential: it is
// never printed or logged, and a file that is not plainly this user's token is not read.

#include <string>
#include <string_view>

namespace platform::session {

// The program's state folder: $XDG_STATE_HOME/tapwright when that is an absolute path, else
// $HOME/.local/state/tapwright when HOME is one; empty when neither is (null or empty: unset).
std::string StateFolder(const char* xdgStateHome, const char* home);

// Whether text can be a token: 1 to kMaxTokenLength characters of letters, digits and
// "-._~+/=" (what the portals hand out: UUIDs, base64 text).
inline constexpr std::size_t kMaxTokenLength = 256;
bool IsToken(std::string_view text);

class KeptToken {
  public:
    // The token kept as the file name in folder (an absolute path; empty: nothing is kept).
    KeptToken(std::string folder, std::string name);
    // The remote-desktop portal's restore token, in this process's state folder.
    static KeptToken RemoteDesktop();

    // The kept token; empty when there is none, or when the file is not one: not a regular
    // file (a symbolic link is not followed), another user's, of a mode other than 0600, longer
    // than a token, or not a token's characters. Such a file is replaced by the next Save.
    std::string Load() const;
    // Keeps token (one that IsToken) instead of the last, whole or not at all: written to a
    // new file in the same folder, synced, and renamed over the old, so a crash leaves the old
    // one. The folder is made (0700, the missing parents too) when missing, and set to 0700
    // when it is this user's with another mode; one that is a link or another user's is not
    // used. False, with the reason in error (never the token), when it was not kept.
    bool Save(std::string_view token, std::string& error) const;
    // Forgets the kept token (nothing kept is no failure).
    bool Remove(std::string& error) const;

    const std::string& Folder() const { return folder_; }

  private:
    std::string folder_;
    std::string name_;
};

}  // namespace platform::session
