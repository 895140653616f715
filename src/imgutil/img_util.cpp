#include "imgutil/img_util.h"

namespace BrxImgUt {

TImgUtil::TImgUtil(const std::string&) {}
TImgUtil::~TImgUtil() = default;

}  // namespace BrxImgUt
