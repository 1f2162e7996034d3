/*
 * Finds the byte offset of a data member from the DWARF debug information of an image. The caller
 * gives a path of names from the outermost scope down to the member; the compilation units are
 * tried in file order, and a recursive walk goes one name deeper per level. The first member with
 * a constant offset ends the search.
 */
#include "vboard/arm/dwarf.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

namespace vboard::arm
{
namespace
{
bool isScope(int tag)
{
    return tag == DW_TAG_namespace || tag == DW_TAG_class_type || tag == DW_TAG_structure_type;
}

// Looks for path[depth..] among the children of die.
bool find(Dwarf_Die* die, const std::vector<std::string>& path, size_t depth, uint32_t& offset)
{
    Dwarf_Die child;
    if (dwarf_child(die, &child) != 0)
    {
        return false;
    }
    do
    {
        const char* name = dwarf_diename(&child);
        if (name == nullptr || path[depth] != name)
        {
            // In a do-while loop, continue still evaluates the condition, so the walk moves on to
            // the next sibling.
            continue;
        }
        const int tag = dwarf_tag(&child);
        if (depth + 1 == path.size())
        {
            Dwarf_Attribute at;
            Dwarf_Word value = 0;
            // A location that is not a plain constant fails here, and the search goes on.
            if (tag == DW_TAG_member && dwarf_attr(&child, DW_AT_data_member_location, &at) != nullptr &&
                dwarf_formudata(&at, &value) == 0)
            {
                offset = static_cast<uint32_t>(value);
                return true;
            }
        }
        else if (isScope(tag) && find(&child, path, depth + 1, offset))
        {
            return true; // a declaration without members just fails and the search goes on
        }
    } while (dwarf_siblingof(&child, &child) == 0);
    return false;
}
} // namespace

bool memberOffset(const std::string& imagePath, const std::vector<std::string>& path, uint32_t& offset)
{
    // A member needs an enclosing scope, and an empty path would make find index past its end.
    if (path.size() < 2)
    {
        return false;
    }
    const int fd = open(imagePath.c_str(), O_RDONLY);
    if (fd < 0)
    {
        return false;
    }
    bool found = false;
    if (Dwarf* dw = dwarf_begin(fd, DWARF_C_READ))
    {
        Dwarf_Off at = 0;
        Dwarf_Off next = 0;
        size_t headerSize = 0;
        while (!found && dwarf_nextcu(dw, at, &next, &headerSize, nullptr, nullptr, nullptr) == 0)
        {
            Dwarf_Die cu;
            if (dwarf_offdie(dw, at + headerSize, &cu) != nullptr)
            {
                found = find(&cu, path, 0, offset);
            }
            at = next;
        }
        dwarf_end(dw);
    }
    close(fd);
    return found;
}
} // namespace vboard::arm
