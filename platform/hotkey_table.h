#pragma once
// The hotkeys a backend holds, in the order they were registered: each under the window and
// id that RegisterHotKey named it by, with its modifiers, its virtual key and what the backend
// keeps for it (its grabs, its binding, its desktop session). Only the bookkeeping is here:
// the backend grabs a key when it is registered, releases it when it is given up or its window
// goes away, and looks up whose a press is.
//
// One id of a window holds one key: a second registration of the id is refused, and the
// backend's grab is not even tried. The same key under two windows is the backend's to refuse
// (the table keeps both, and the earlier one is the key's holder). Entries stay where they are
// while others come and go, so a backend may keep a reference to one across calls that add or
// remove others.

#include <algorithm>
#include <list>
#include <utility>

#include "platform/hotkey_id.h"
#include "platform/platform.h"

namespace platform {

// For a backend that keeps nothing beside the key.
struct NoHotkeyExtra {};

template <class Extra = NoHotkeyExtra>
class HotkeyTable {
  public:
    struct Entry {
        HotkeyId id;
        UINT fsModifiers;
        UINT vk;
        Extra extra;
    };

    // Registers id for fsModifiers+vk with extra. grab(entry) takes the key for the entry to
    // be (it is not in the table yet) and may fill its extra; when it returns false, or when
    // id is registered already (then grab does not run), the table is as it was and the
    // result is null. Otherwise the entry, now in the table.
    template <class Grab>
    Entry* Register(HotkeyId id, UINT fsModifiers, UINT vk, Extra extra, Grab&& grab) {
        if (Contains(id))
            return nullptr;
        Entry entry{id, fsModifiers, vk, std::move(extra)};
        if (!grab(entry))
            return nullptr;
        entries_.push_back(std::move(entry));
        return &entries_.back();
    }

    // Gives up id: release(entry) lets go of the key, then the entry leaves the table. False,
    // with release not run, when id is not registered.
    template <class Release>
    bool Unregister(HotkeyId id, Release&& release) {
        const auto it = Position(id);
        if (it == entries_.end())
            return false;
        release(*it);
        entries_.erase(it);
        return true;
    }

    // Gives up every key of window, each as Unregister does, in the order they were registered.
    template <class Release>
    void ForgetWindow(HWND window, Release&& release) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->id.window == window) {
                release(*it);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Forgets every entry without releasing anything.
    void Clear() { entries_.clear(); }

    bool Contains(HotkeyId id) const { return Position(id) != entries_.end(); }

    Entry* Find(HotkeyId id) {
        const auto it = Position(id);
        return it == entries_.end() ? nullptr : &*it;
    }
    const Entry* Find(HotkeyId id) const {
        const auto it = Position(id);
        return it == entries_.end() ? nullptr : &*it;
    }

    // The first entry, in the order of registration, for which match(entry) holds; null when
    // none does.
    template <class Match>
    Entry* FindIf(Match&& match) {
        const auto it = std::find_if(entries_.begin(), entries_.end(), match);
        return it == entries_.end() ? nullptr : &*it;
    }

    // The earliest registration of fsModifiers+vk, of whichever window; null when none.
    const Entry* Holder(UINT fsModifiers, UINT vk) const {
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.fsModifiers == fsModifiers && e.vk == vk;
        });
        return it == entries_.end() ? nullptr : &*it;
    }

    bool Empty() const { return entries_.empty(); }

    // In the order of registration.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    auto Position(HotkeyId id) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.id == id; });
    }
    auto Position(HotkeyId id) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.id == id; });
    }

    std::list<Entry> entries_;
};

}  // namespace platform
