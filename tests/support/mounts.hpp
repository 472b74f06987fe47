#pragma once

// What some tests make of the system, as root: loop devices and mounted file
// systems, undone again when the object goes. Each is none where this user
// may not make it, for the test to skip.

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// A loop device over a file.
class loop_device {
  public:
    explicit loop_device(const std::filesystem::path& file) {
        const std::string command = "losetup -f --show '" + file.string() + "' 2>/dev/null";
        if (FILE* shown = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, shown)) path_ = line;
            if (pclose(shown) != 0) path_.clear();
        }
        if (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
    ~loop_device() {
        if (!path_.empty()) std::system(("losetup -d " + path_).c_str());
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;

    // Empty when there is none.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A file system mounted on a new folder: source, of type, with options.
class mounted {
  public:
    mounted(const std::string& source, const std::filesystem::path& folder, const char* type,
            const char* options = "")
        : folder_(folder) {
        std::filesystem::create_directory(folder_);
        mounted_ = mount(source.c_str(), folder_.c_str(), type, 0, options) == 0;
    }
    ~mounted() {
        if (mounted_) umount(folder_.c_str());
    }
    mounted(const mounted&) = delete;
    mounted& operator=(const mounted&) = delete;

    bool ok() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A folder mounted over itself read-only while this lives: no one, root
// included, opens a file in it for writing. None where this user may not
// mount.
class read_only_folder {
  public:
    explicit read_only_folder(const std::filesystem::path& folder) : folder_(folder) {
        mounted_ = mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) != 0) {
            umount(folder_.c_str());
            mounted_ = false;
        }
    }
    ~read_only_folder() {
        if (mounted_) umount(folder_.c_str());
    }
    read_only_folder(const read_only_folder&) = delete;
    read_only_folder& operator=(const read_only_folder&) = delete;

    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace test_support
