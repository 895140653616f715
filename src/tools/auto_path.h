// The motion state of an automatic stroke: what PlanStroke sets up and StepStroke advances.
//
// Every class uses a few of these fields; they live for one stroke and the next plan sets them
// again. Held in memory only.
#pragma once

#include <cstdint>

struct TAutoPath {
    // back-and-forth rows
    int32_t rowSpacing = 1;
    uint8_t rowsVertical = 0;  // the passes run along x

    // arcs: the path follows circles through the last point
    float arcRadius = 0.0f;
    float arcAngle = 0.0f;
    float angleStep = 0.0f;
    int32_t arcCentreX = 0, arcCentreY = 0;
    int32_t arcSteps = 0;
    int32_t arcLength = 0;

    // circles about a fixed centre, orbits and waves
    int32_t circleCentreX = 0, circleCentreY = 0;
    float radius = 0.0f;
    float angle = 0.0f;
    float angleSum = 0.0f;

    // turns and runs
    int32_t turnPeriod = 0;
    int32_t turnCount = 0;
    int32_t turnAxis = 0;
    int32_t runStep = 0;
    int32_t runLength = 0;

    // sweeps
    int32_t sweepEndX = 0;
    int32_t sweepRange = 0;
    int32_t sweepLimit = 0;
    int32_t sweepCount = 0;
    uint8_t bounceX = 0;
    float heading = 0.0f;

    // Rumple's orbit
    uint8_t orbit = 0;
    int32_t orbitSign = 1;

    // Slash's slashes
    int32_t targetX = 0, targetY = 0;
    int32_t slashCount = 0;
    int32_t slashLimit = 0;
    int32_t side = 0;
    int32_t sideCounters[4] = {0, 0, 0, 0};  // a, b, c, d

    // Stretch
    float reach = 0.0f;
    float turn = 0.0f;
    float speed = 0.0f;

    // waves along a travel axis
    float waveBase = 0.0f;
    int32_t travelAxis = 0;
    int32_t waveSide = 1;

    // Mesh's inner rectangle
    int32_t innerLeft = 0, innerRight = 0, innerTop = 0, innerBottom = 0;
    int32_t innerWidth = 0, innerHeight = 0;

    // Spray's extra walk length
    int16_t walkExtra = 1;

    // drag tools: the step at which the next random phase begins
    int32_t phaseEnd = 0;

    // Safety counters: a stroke whose end condition can never hold (a renderer that never moves
    // the last point, a value that never comes back into its band) still ends.
    int32_t stepCalls = 0;
    int32_t heldBack = 0;
};
