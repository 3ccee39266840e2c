/*
 * Turns a virtual key and its modifier bits into the portals' shortcut text, and that text into a
 * name usable in a token. An empty result means the key or a modifier cannot be expressed.
 */
#include "platform/portal/triggers.h"

#include <utility>

namespace platform::portal {
namespace {

// Virtual keys other than letters, digits and function keys, with their XKB names.
constexpr std::pair<UINT, const char*> kNamedKeys[] = {
    {8, "BackSpace"}, {9, "Tab"},     {13, "Return"},  {19, "Pause"},      {27, "Escape"},
    {32, "space"},    {33, "Prior"},  {34, "Next"},    {35, "End"},        {36, "Home"},
    {37, "Left"},     {38, "Up"},     {39, "Right"},   {40, "Down"},       {44, "Print"},
    {45, "Insert"},   {46, "Delete"}, {93, "Menu"},    {186, "semicolon"}, {187, "equal"},
    {188, "comma"},   {189, "minus"}, {190, "period"}, {191, "slash"},     {192, "grave"},
};

// Letters come out in lower case and digits as they are. Function keys are counted from 111, so
// 113 gives F2 and 135 gives F24; the rest are looked up in the table.
std::string KeyName(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return std::string(1, static_cast<char>('a' + (vk - 'A')));
    if (vk >= '0' && vk <= '9')
        return std::string(1, static_cast<char>(vk));
    if (vk >= 112 && vk <= 135) {
        std::string name = "F";
        name += std::to_string(vk - 111);
        return name;
    }
    for (const auto& [code, name] : kNamedKeys) {
        if (code == vk)
            return name;
    }
    return {};
}

}  // namespace

std::string TriggerFor(UINT fsModifiers, UINT vk) {
    // An unsupported bit rejects the whole trigger; dropping it would yield a different shortcut.
    if (fsModifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT))
        return {};
    const std::string key = KeyName(vk);
    if (key.empty())
        return {};
    std::string trigger;
    // The fixed order gives one combination one spelling.
    if (fsModifiers & MOD_CONTROL)
        trigger += "CTRL+";
    if (fsModifiers & MOD_ALT)
        trigger += "ALT+";
    if (fsModifiers & MOD_SHIFT)
        trigger += "SHIFT+";
    return trigger + key;
}

std::string TokenNameFor(const std::string& trigger) {
    std::string name = trigger;
    for (char& c : name) {
        if (c == '+')
            c = '_';
    }
    return name;
}

}  // namespace platform::portal
