// TImgUtil: the image utility object of the engine.
#pragma once

#include <string>

namespace BrxImgUt {

class TImgUtil {
public:
    explicit TImgUtil(const std::string& subkey);
    ~TImgUtil();
};

}  // namespace BrxImgUt
