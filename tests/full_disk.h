// A real full disk for the tests: a small tmpfs mounted on a private folder, filled up to its
// last byte on request. Mounting needs the right to mount; where it is missing the tests that
// use it are skipped (the write hooks of the file layers cover the same paths everywhere).
#pragma once

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace quoril_test {

class TSmallDisk {
public:
    explicit TSmallDisk(int kilobytes = 256)
    {
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
        mounted_ = dir_.isValid()
                   && ::mount("tmpfs", Folder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~TSmallDisk()
    {
        if (mounted_)
            ::umount2(Folder().c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    std::string Folder() const { return dir_.path().toStdString() + "/"; }

    // Takes every free byte of the disk with a filler file.
    void Fill()
    {
        const std::string path = Folder() + "filler" + std::to_string(fillers_++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::vector<char> block(4096, 'f');
        for (size_t size = block.size(); size > 0;) {
            if (::write(fd, block.data(), size) < 0) {
                if (errno != EINTR)
                    size /= 2;  // the last blocks fill the pages that are left
            }
        }
        ::close(fd);
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    int fillers_ = 0;
};

}  // namespace quoril_test
