#ifndef DBMS_MONITOR_PARTS_H
#define DBMS_MONITOR_PARTS_H

/* Holds what monitor objects own for the life of the process. */

/* A monitor object owns its two name copies, its action table and, once
   the derived constructor has stored them, its resource description and
   its alert-log reader. Each is created once, with the object, and is never
   released: the object's destructor may run in the shutdown signal handler,
   where nothing may be freed. The holder keeps every part reachable after
   its object is gone, so that a leak checker knows it as still in use. */
namespace dbms_monitor_parts {

/* Records part as held until the process ends; a null part is not held. */
void hold(const void* part);

/* Holds part and returns it, for use where it is stored. */
template <class T>
T* keep(T* part)
{
    hold(part);
    return part;
}

} // namespace dbms_monitor_parts

#endif
