#pragma once

#include "engine/collision/KeCollisionObjectBase.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeCollisionListener;
class KeCollisionShape;

// An object with a shape that takes part in world pairs: world transform,
// the centre frame (orthonormal rotation and centre position) that contacts
// are stored in, the local centre offset, the owned shape and a listener.
// Base of the physics bodies and of phantoms. Used by the thread that owns
// its world.
class KeCollisionObject : public KeCollisionObjectBase
{
public:
    KeCollisionObject();
    // Destroys the shape; clears the listener.
    ~KeCollisionObject() override;

    // Shows or hides the shape's boxes in the broad phase (and drops results when hidden).
    void UpdateSAPVisibility(uint32_t visible) override;
    // Moves the shape, rebuilds the centre frame and moves the broad-phase boxes.
    virtual void SetWorldTransform(const KeMatrix4& worldTransform);
    // Takes ownership; the old shape is destroyed. Null leaves the object shapeless.
    virtual void SetShape(KeCollisionShape* pShape);
    virtual void SetCollisionListener(KeCollisionListener* pListener) { m_pListener = pListener; }

    const KeMatrix4& GetWorldTransform() const { return m_worldTransform; }
    const KeMatrix4& GetCentreTransform() const { return m_centreTransform; }
    const KeVector4& GetLocalCentreOffset() const { return m_localCentreOffset; }
    void SetLocalCentreOffset(const KeVector4& offset) { m_localCentreOffset = offset; }
    KeCollisionShape* GetShape() const { return m_pShape; }
    KeCollisionListener* GetCollisionListener() const { return m_pListener; }

    // Centre frame of a world transform: normalised X, Y re-orthogonalised, Z = X x Y.
    static KeMatrix4 ComputeCentreTransform(const KeMatrix4& worldTransform, const KeVector4& localCentre);

protected:
    KeMatrix4 m_worldTransform;
    KeMatrix4 m_centreTransform;
    KeVector4 m_localCentreOffset;
    KeCollisionShape* m_pShape = nullptr;
    KeCollisionListener* m_pListener = nullptr;
};
