#include "tw/FontManager.hpp"

namespace tw
{

FontProvider* FontManager::provider = 0;

} // namespace tw
