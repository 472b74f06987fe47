#pragma once

// What some tests make of the system, as root: loop devices and mounted file
// systems, undone again when the object goes. Each is none where this user
// may not make it, for the test to skip.

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// A loop device over a file; with partitions, with a node for each partition
// that the file's partition table gives; with options, losetup's further
// options (an offset, a size limit).
class loop_device {
  public:
    explicit loop_device(const std::filesystem::path& file, bool partitions = false,
                         const std::string& options = "") {
        const std::string command =
            "losetup -f --show " + options + " '" + file.string() + "' 2>/dev/null";
        if (FILE* shown = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, shown)) path_ = line;
            if (pclose(shown) != 0) path_.clear();
        }
        if (!path_.empty() && path_.back() == '\n') path_.pop_back();
        if (!path_.empty() && partitions) {
            partitions_ = std::system(("partx -a " + path_ + " 2>/dev/null").c_str()) == 0;
            if (!partitions_) {
                std::system(("losetup -d " + path_).c_str());
                path_.clear();
            }
        }
    }
    ~loop_device() {
        if (partitions_) std::system(("partx -d " + path_ + " 2>/dev/null").c_str());
        if (!path_.empty()) std::system(("losetup -d " + path_).c_str());
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;

    // Empty when there is none.
    const std::string& path() const { return path_; }
    // The node of partition number (from 1).
    std::string partition(int number) const { return path_ + "p" + std::to_string(number); }

  private:
    std::string path_;
    bool partitions_ = false;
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

// A file system that a command mounts on a new folder (a FUSE file system,
// whose program mounts it): the command is run with the folder after its
// arguments.
class mounted_by {
  public:
    mounted_by(const std::string& command, const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directory(folder_);
        mounted_ =
            std::system((command + " '" + folder_.string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~mounted_by() {
        if (mounted_) umount(folder_.c_str());
    }
    mounted_by(const mounted_by&) = delete;
    mounted_by& operator=(const mounted_by&) = delete;

    bool ok() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// An exFAT file system, made in a file of 8 MiB at backing and mounted
// through FUSE on folder while this lives: a file system that takes two
// cases of a name for one file. why_not() says why there is none here.
class exfat_volume {
  public:
    exfat_volume(const std::filesystem::path& backing, const std::filesystem::path& folder) {
        if (std::FILE* file = std::fopen(backing.c_str(), "wb")) {
            const std::string zeros(8 << 20, '\0');
            std::fwrite(zeros.data(), 1, zeros.size(), file);
            std::fclose(file);
        }
        if (std::system(("mkfs.exfat '" + backing.string() + "' >/dev/null 2>&1").c_str()) != 0) {
            why_not_ = "mkfs.exfat fails here";
            return;
        }
        device_.emplace(backing);
        if (device_->path().empty()) {
            why_not_ = "losetup cannot make a loop device here";
            return;
        }
        mount_.emplace("mount.exfat-fuse " + device_->path(), folder);
        if (!mount_->ok()) why_not_ = "mount.exfat-fuse cannot mount here (no /dev/fuse?)";
    }
    ~exfat_volume() {
        mount_.reset();
        device_.reset();
    }
    exfat_volume(const exfat_volume&) = delete;
    exfat_volume& operator=(const exfat_volume&) = delete;

    const std::string& why_not() const { return why_not_; }

  private:
    std::optional<loop_device> device_;
    std::optional<mounted_by> mount_;
    std::string why_not_;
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

// A folder that this user cannot write into while this lives: for root,
// whom no mode stops, a read-only mount over it; for anyone else, a mode
// that lets it be read only. Afterwards, the folder as its owner may use
// it. ok() is false where root may not mount.
class unwritable_folder {
  public:
    explicit unwritable_folder(const std::filesystem::path& folder) : folder_(folder) {
        namespace fs = std::filesystem;
        if (geteuid() == 0) {
            mount_.emplace(folder);
        } else {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    ~unwritable_folder() {
        if (!mount_) std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    unwritable_folder(const unwritable_folder&) = delete;
    unwritable_folder& operator=(const unwritable_folder&) = delete;

    bool ok() const { return !mount_ || mount_->mounted(); }

  private:
    std::filesystem::path folder_;
    std::optional<read_only_folder> mount_;
};

}  // namespace test_support
