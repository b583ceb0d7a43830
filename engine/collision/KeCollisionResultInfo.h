#pragma once

class KeCollisionObject;
class KeCollisionShape;

// Which pair a narrow-phase report is about, in the reporting call's A/B order.
struct KeCollisionResultInfo
{
    KeCollisionObject* m_pObjectA = nullptr;
    KeCollisionObject* m_pObjectB = nullptr;
    KeCollisionShape* m_pShapeA = nullptr;
    KeCollisionShape* m_pShapeB = nullptr;
};
