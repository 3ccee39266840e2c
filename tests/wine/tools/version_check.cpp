// A Windows program for the tests of the Windows program: prints what a program file carries
// in its resources, a line each as NAME=VALUE:
//   FixedFileVersion, FixedProductVersion   from the version record's fixed part (a.b.c.d)
//   FileDescription, ProductName, InternalName, OriginalFilename, FileVersion, ProductVersion,
//   CompanyName                              its text fields, first language listed
//   Manifest                                 the embedded application manifest (RT_MANIFEST 1),
//                                            on one line
//   Icon                                     yes when it carries an icon group
//   version-check PATH

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passing -1 makes the size count the terminating null: 4 for L"2.2", 1 for an empty text, 0 on
// failure. The last two both give an empty string.
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(size - 1, '\0');
    // Writes size bytes, one more than the string holds; the extra one is the null, which lands on
    // the string's own terminator.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Quad(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: version-check PATH\n", stderr);
        return 2;
    }
    const wchar_t* path = argv[1];
    DWORD ignored = 0;
    // A size of 0 ends the program with status 1 before the manifest and icon are looked up.
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        std::fputs("version-check: no version record\n", stderr);
        return 1;
    }
    // VerQueryValueW hands out pointers into this buffer, so it has to outlive fixed, translations
    // and value.
    std::vector<char> record(size);
    if (!GetFileVersionInfoW(path, 0, size, record.data()))
        return 1;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("FixedFileVersion=%s\n",
                    Quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
        std::printf("FixedProductVersion=%s\n",
                    Quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    }

    // Laid over the record's own bytes, so the order and width of the two members matter.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    // The length is in bytes here; the check ensures one whole entry before translations[0] is
    // read.
    if (VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &length) &&
        length >= sizeof(Translation)) {
        wchar_t block[64];
        // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\, ready for a field
        // name to be appended.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                 translations[0].codePage);
        for (const wchar_t* field :
             {L"FileDescription", L"ProductName", L"InternalName", L"OriginalFilename",
              L"FileVersion", L"ProductVersion", L"CompanyName"}) {
            wchar_t* value = nullptr;
            const std::wstring query = std::wstring(block) + field;
            // A field the record lacks prints no line, while one that is present but empty prints
            // "NAME=".
            if (VerQueryValueW(record.data(), query.c_str(), reinterpret_cast<void**>(&value),
                               &length) &&
                value)
                std::printf("%s=%s\n", Utf8(field).c_str(), Utf8(value).c_str());
        }
    }

    // Mapped as data, the file runs no code and needs none of its DLLs.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module) {
        if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
            const DWORD bytes = SizeofResource(module, manifest);
            const char* text =
                static_cast<const char*>(LockResource(LoadResource(module, manifest)));
            // Copied by its resource size, as the data need not end in a null, and before
            // FreeLibrary unmaps it.
            std::string line(text ? text : "", text ? bytes : 0);
            // A line break inside the manifest would split its NAME=VALUE line; "\r\n" becomes two
            // spaces.
            for (char& c : line)
                if (c == '\r' || c == '\n')
                    c = ' ';
            std::printf("Manifest=%s\n", line.c_str());
        }
        if (FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)))
            std::printf("Icon=yes\n");
        FreeLibrary(module);
    }
    // Also reached when text fields, manifest or icon were not found: callers must look for the
    // missing lines.
    return 0;
}
