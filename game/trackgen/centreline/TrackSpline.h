#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/centreline/Spline.h"
#include "game/trackgen/road/TrackWidth.h"

// The generated centre line as the rest of the generator sees it: the spline
// with heights, and the cross-section widths per interpolated point and per
// width control point. Made and filled on the generating thread; read-only
// once the generation returns.
class TrackSpline : public KeCoreRefCounted<TrackSpline>
{
public:
    TrackSpline() = default;

    const KeCoreArray<SplineControlPoint>& GetControlPoints() const { return m_pSpline->m_pDescription->m_controlPoints; }
    KeCoreArray<SplineInterpolatedPoint>* GetInterpolatedPointsPtr() { return &m_pSpline->m_interpolatedPoints; }
    const KeCoreArray<SplineInterpolatedPoint>& GetInterpolatedPoints() const { return m_pSpline->m_interpolatedPoints; }
    KeCoreArray<TrackWidth>& GetInterpolatedWidths() { return m_interpolatedWidths; }
    const KeCoreArray<TrackWidth>& GetInterpolatedWidths() const { return m_interpolatedWidths; }
    KeCoreArray<TrackWidth>& GetControlWidths() { return m_controlWidths; }
    const KeCoreArray<TrackWidth>& GetControlWidths() const { return m_controlWidths; }
    unsigned int IsSplineClosed() const { return m_pSpline->m_pDescription->m_bClosed; }
    float GetInterpolatedLength() const { return m_pSpline->GetInterpolatedLength(); }
    float GetControlPointLength() const { return m_pSpline->m_pDescription->m_fControlPointLength; }
    const KeCoreRefPtr<Spline>& GetSpline() const { return m_pSpline; }
    void SetSpline(const KeCoreRefPtr<Spline>& spline) { m_pSpline = spline; }

private:
    KeCoreRefPtr<Spline> m_pSpline;
    KeCoreArray<TrackWidth> m_interpolatedWidths;
    KeCoreArray<TrackWidth> m_controlWidths;
};
