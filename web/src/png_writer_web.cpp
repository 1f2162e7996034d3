// In the page, pictures of the panel are the canvas's own PNG ("save screenshot"); the simulator's
// PNG files (--screenshot, --record, script screenshots) have nowhere to go.
#include "png_writer.hpp"

namespace vboard::frontend
{
bool writePng(const std::string& path, const uint8_t* rgb, unsigned width, unsigned height,
              std::string& error)
{
    (void)rgb, (void)width, (void)height;
    error = "'" + path + "' not written: in the web page, use \"save screenshot\"";
    return false;
}
} // namespace vboard::frontend
