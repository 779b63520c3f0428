#include "platform/cloud/MeteredLine.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::MeteredLine;

namespace {

bool sameFile(int a, int b)
{
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

// The library closes its socket once it finds the server gone, and the number may name another
// file by then: closing the line leaves that file where it is and ends the server's side.
TEST(MeteredLine, ANumberTheLibraryClosedIsNotTakenBackOnClose)
{
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    const int library = link[0], server = link[1];
    MeteredLine line(library);
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(line.inPlace());

    const int file = ::memfd_create("someone else's", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    ::close(library);
    ASSERT_EQ(::dup2(file, library), library);
    EXPECT_FALSE(line.inPlace());

    line.close();
    EXPECT_FALSE(line.ok());
    EXPECT_TRUE(sameFile(library, file)) << "the file's number now names the server's socket";
    char byte;
    EXPECT_EQ(::recv(server, &byte, 1, MSG_DONTWAIT), 0) << "the server's side did not end";
    ::close(library);
    ::close(file);
    ::close(server);
}
