#pragma once
// Typed state shared by every handler of the shell for the life of the
// process. Each value carries its own lock; nothing holds two at once.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "core/locked.h"

namespace quorin {

/** The quick-note accelerator until the user chooses another. */
inline constexpr const char* default_quick_note_shortcut = "Ctrl+Space";

/** The quick-note accelerator as the user chose it. */
struct ShortcutConfig {
    Locked<std::string> shortcut{default_quick_note_shortcut};
};

/** Whether a start at login keeps the main window hidden. */
struct StartupConfig {
    Locked<bool> start_minimized{false};
};

class SharedState {
public:
    /** Puts a value in place; a second value of the same type is refused. */
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <class T>
    T* try_get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    /** The value of type T; asking for one that was never put in place is a bug. */
    template <class T>
    T& get() const {
        if (T* value = try_get<T>()) return *value;
        std::cerr << "shell state " << typeid(T).name() << " was never registered\n";
        std::abort();
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quorin
