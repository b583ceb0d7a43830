/*
 * Turns one sign-set element into the rule for signs before corners and between them. A
 * "cornerinfo" child gives the corner sign, the placement numbers and one corner entry per child
 * of its own; a "generic" child gives the spacing numbers and one complete sign rule per child.
 * Element names are matched without regard to case and other names are skipped. Several children
 * of one kind add to the same list, while their numbers are read over the earlier ones.
 */
#include "game/track/TSOSignPosts.h"

#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLElement.h"

TSOSignPosts::TSOSignPosts()
    : m_fMinPlacement(10.0f), m_fMaxPlacement(50.0f), m_fAngleForMinDeg(30.0f), m_fAngleForMaxDeg(90.0f),
      m_distanceBased(0), m_fMinDistRatio(0.1f), m_fMaxDistRatio(0.9f), m_chanceBetweenCorners(1)
{
}

void TSOSignPosts::ExtractFrom(const KeStringT<char>& prefix, const KeStringT<char>& cornerObjectPrefix,
                               KeCoreXMLElement& set, KeCoreXMLElement* objectsRoot, const TSOResources& resources)
{
    // The numbers below repeat the constructor's defaults, so the two places must change together.
    m_corners.RemoveAll();
    m_generic.RemoveAll();
    m_fMinPlacement = 10.0f;
    m_fMaxPlacement = 50.0f;
    m_fAngleForMinDeg = 30.0f;
    m_fAngleForMaxDeg = 90.0f;
    m_distanceBased = 0;
    m_fMinDistRatio = 0.1f;
    m_fMaxDistRatio = 0.9f;
    m_chanceBetweenCorners = 1;
    for (unsigned int i = 0; i < set.m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* child = set.m_children[i];
        if (!child)
            continue;
        if (child->m_name.CompareCaseInsensitive("cornerinfo"))
        {
            m_sign.ExtractFrom(prefix, child, resources);
            KeCoreXML::AccessAttributeAsFloat(child, "minplacement", m_fMinPlacement, 1);
            KeCoreXML::AccessAttributeAsFloat(child, "maxplacement", m_fMaxPlacement, 1);
            KeCoreXML::AccessAttributeAsFloat(child, "angleformin", m_fAngleForMinDeg, 1);
            KeCoreXML::AccessAttributeAsFloat(child, "angleformax", m_fAngleForMaxDeg, 1);
            KeCoreXML::AccessAttributeAsU32(child, "distancebased", m_distanceBased, 1);
            for (unsigned int j = 0; j < child->m_children.GetCount(); ++j)
            {
                // A new object for each child, so that nothing read for one corner carries over
                // into the next.
                TSOCorner corner;
                corner.ExtractFrom(prefix, cornerObjectPrefix, child->m_children[j], objectsRoot, resources);
                m_corners.Add(corner);
            }
        }
        else if (child->m_name.CompareCaseInsensitive("generic"))
        {
            KeCoreXML::AccessAttributeAsU32(child, "chancebetweencorners", m_chanceBetweenCorners, 1);
            KeCoreXML::AccessAttributeAsFloat(child, "mindistratio", m_fMinDistRatio, 1);
            KeCoreXML::AccessAttributeAsFloat(child, "maxdistratio", m_fMaxDistRatio, 1);
            for (unsigned int j = 0; j < child->m_children.GetCount(); ++j)
            {
                TSOObject sign;
                // A null child still adds an entry: ExtractFrom accepts null and leaves the
                // defaults.
                sign.ExtractFrom(prefix, child->m_children[j], resources);
                m_generic.Add(sign);
            }
        }
    }
}
