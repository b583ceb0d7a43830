/*
 * Ties the wheel to its platform half.
 */
#include "engine/app/KeWheel.h"

KeWheel::KeWheel() : KeInputDevice(&m_platform), m_platform(this)
{
}
