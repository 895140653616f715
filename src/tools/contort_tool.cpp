#include "tools/contort_tool.h"

ContortTool::ContortTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

ContortTool::~ContortTool()
{}

void ContortTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void ContortTool::ReleaseBuffers()
{
    ReleasePath();
}

// The renderers come with the tool's kernel; until then a step draws nothing.
void ContortTool::DrawContort0() {}
void ContortTool::DrawContort1() {}
void ContortTool::DrawContort2() {}
void ContortTool::DrawContort3() {}
