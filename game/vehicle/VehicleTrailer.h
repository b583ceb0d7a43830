#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeCollisionWorld;
class KePhysicsBody;
class KeSceneEffectBlobShadow;
class KeSceneNodeBase;
class KeSceneNodeBlobShadow;
class KeSceneNodeEntity;
class KePhysicsWorld;
class KeSceneEffectSkidMarks;
class KeSceneNodeDefEntity;
class KeSceneNodeSkidMarks;
class KeTrailer;
class KeTyreModelBaseSetup;

// The towed trailer of the trailer mode: the game's owner of an engine
// trailer (a two-wheeled body with a box-shaped load bay, hitched by a double
// hinge) and its skid marks. Its shape comes from the trailer entity's named
// nodes: the two wheel models, two opposite corners of the load box, a point
// whose distance from one corner is the wall width, and the hitch point.
// Made by the vehicle on request, hitched to the car body, added to the
// car's physics world, stepped by it and updated once per frame. Game thread.
//
// Nodes are found by their record names in the entity definition. Made from
// a definition, it is drawn as an instance of that entity placed by the body,
// its wheels spinning, turned by steer and toe, leaning by their camber and
// hanging on their suspension, with a blob shadow when the mode gives it one.
class VehicleTrailer
{
public:
    // The entity's named nodes, in the trailer's model space (m).
    struct Nodes
    {
        unsigned int m_bHasWheel[2] = {0, 0};    // "ke_model_wheelleft", "ke_model_wheelright"
        KeVector4 m_wheel[2];
        float m_fWheelRadius[2] = {0.0f, 0.0f};  // half the wheel model's height
        unsigned int m_bHasBox = 0;              // "ke_transform_boxmin", "_boxmax", "_boxextentwidth"
        KeVector4 m_boxMin, m_boxMax, m_boxExtentWidth;
        unsigned int m_bHasHinge = 0;            // "ke_transform_hinge"
        KeVector4 m_hinge;
    };

    VehicleTrailer();
    virtual ~VehicleTrailer();
    VehicleTrailer(const VehicleTrailer&) = delete;
    VehicleTrailer& operator=(const VehicleTrailer&) = delete;

    // The nodes of an entity definition (missing ones marked absent).
    static Nodes ReadNodes(const KeSceneNodeDefEntity& def);
    // The nodes of the generated trailer (a 2 m by 1.4 m load box on two
    // 0.3 m wheels, hitched 1.9 m ahead of the axle).
    static Nodes GeneratedNodes();

    // Builds the body from def's nodes; nothing without def.
    unsigned int Create(const KeSceneNodeDefEntity* def, const KeTyreModelBaseSetup* tyreSetup);
    // Builds the body from nodes. 0 when the engine trailer refuses its setup
    // (nothing kept).
    unsigned int Create(const Nodes& nodes, const KeTyreModelBaseSetup* tyreSetup);
    // Hitches to carBody at carPivot (car body frame, from its centre of
    // mass). 0, and nothing attached, without a body or a hinge node.
    unsigned int Attach(KePhysicsBody* carBody, const KeVector4& carPivot);
    // Into world (null: out of any).
    void AddToWorld(KePhysicsWorld* world);
    // Skid marks of 2 wheels and 50 segments from node; nothing without a body.
    void CreateSkidMarks(KeSceneNodeSkidMarks* node);
    // Puts the entity under scene (null: out of its scene).
    void AddToScene(KeSceneNodeBase* scene);
    // A blob shadow of the entity's bounds in node ("trailer.texture.shadow";
    // none: untextured), factor its opacity; nothing without a node or entity.
    void CreateShadow(KeSceneNodeBlobShadow* node, float factor);
    // The ground the shadow is laid on (null: none; before that world goes).
    void SetShadowWorld(KeCollisionWorld* world);
    KeSceneNodeEntity* GetEntity() const { return m_entity.Get(); }
    KeSceneEffectBlobShadow* GetShadow() const { return m_pShadow; }
    void Update(float dt);
    // Wheel i's node transform in the trailer's model frame as the body has it now.
    KeMatrix4 WheelTransform(unsigned int i) const;
    void Reset();
    void SetSpeedMPH(float mph);
    void SetHoldVelocity(unsigned int hold, unsigned int full);
    // Identity rotation rows of the body and the world point at the middle of the box floor.
    void GetWorldCenterTranform(KeMatrix4& outTransform) const;
    // The body's linear velocity; zero without a body.
    const KeVector4& GetLinVelocity() const;
    // first: the surface flags under wheel 1, second under wheel 0 (0 in the
    // air); both untouched without a body.
    void GetWheelSurfaceFlags(unsigned int& outFirst, unsigned int& outSecond) const;
    // 0..1: how much wheel (or both, -1) slides; 0 below 1 mph.
    float GetSkidRatio(int wheel) const;
    // The hitch angle (rad) between the car's heading and the trailer's, about up.
    float GetHitchAngle(const KeMatrix4& carTransform) const;
    void Destroy();

    KeTrailer* GetBody() const { return m_pBody; }
    const Nodes& GetNodes() const { return m_nodes; }
    const KeVector4& GetFloorCentre() const { return m_vFloorCentre; }
    const KeVector4& GetBoxCentre() const { return m_vBoxCentre; }
    const KeVector4& GetInnerExtents() const { return m_vInnerExtents; }
    KeSceneEffectSkidMarks* GetSkidMarks() const { return m_pSkidMarks; }
    unsigned int GetSkidWheelCount() const { return m_uSkidWheels; }
    unsigned int GetSkidSegmentCount() const { return m_uSkidSegments; }

private:
    void UpdateSkidMarks(float dt);

    Nodes m_nodes;
    KeTrailer* m_pBody;
    KeVector4 m_vFloorCentre;
    KeSceneEffectSkidMarks* m_pSkidMarks;
    unsigned int m_uSkidWheels;
    unsigned int m_uSkidSegments;
    float m_fSkidTimer;
    KeVector4 m_vBoxCentre;
    KeVector4 m_vInnerExtents;
    void UpdateEntity();
    void DestroyVisuals();
    KeCoreRefPtr<KeSceneNodeEntity> m_entity;
    int m_iWheelNodes[2];
    KeVector4 m_boundsCentre;
    KeVector4 m_boundsHalf;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_shadowNode;
    KeSceneEffectBlobShadow* m_pShadow;
};
