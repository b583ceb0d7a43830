/*
 * Ties the sensor to its platform half with level 0.
 */
#include "engine/app/KeLightSensor.h"

KeLightSensor::KeLightSensor() : KeInputDevice(&m_platform), m_platform(this), m_fLevel(0.0f)
{
}
