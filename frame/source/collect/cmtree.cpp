#include "frame/source/collect/cmtree.h"

CM_DEFINE_ABSTRACT_CLASS(CmTree, CmContainer);

bool CmTree::addHierarchy(CmObject* element, CmObject* parentElement) {
    bool allAdded = addUnder(element, parentElement);
    auto* withSubElements = dynamic_cast<CmTreeElement*>(element);
    if (!withSubElements) return allAdded;
    const std::int32_t subElements = withSubElements->countSubElements();
    for (std::int32_t i = 0; i < subElements; ++i) {
        CmObject* subElement = withSubElements->subElementAt(i);
        if (!subElement) {
            allAdded = false;
            continue;
        }
        if (!addHierarchy(subElement, element)) allAdded = false;
    }
    return allAdded;
}
