#pragma once

namespace nimo::test {

// What stands in a store's place while its folder is away.
enum class StandIn { anotherLibrary, olderCopy, randomBytes, anotherMainFileBesideItsLog, nothing };

inline const char* nameOf(StandIn standIn)
{
    switch (standIn) {
    case StandIn::anotherLibrary:
        return "another library";
    case StandIn::olderCopy:
        return "an older copy";
    case StandIn::randomBytes:
        return "random bytes";
    case StandIn::anotherMainFileBesideItsLog:
        return "another main file beside its log";
    case StandIn::nothing:
        return "nothing";
    }
    return "";
}

} // namespace nimo::test
