// The picture list of the saver: the folder scan and the order in which pictures follow.
#pragma once

#include <string>
#include <vector>

#include "imgutil/image_dir_scan.h"

class TQuoEngine;

// The sequential step from `index` in a list of `count` pictures: a negative index counts from
// the end once; the last picture, or any index past it, is followed by the first.
int NextPictureIndex(int index, int count);
