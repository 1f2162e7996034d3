/*
 * Lets a caller invoke a member function through an abstract interface without knowing the
 * receiver's class. The caller holds a GenericCallback pointer; its virtual execute lands in
 * Callback, which checks isValid() and then calls the stored member pointer on the stored object.
 * Both templates are specialised by argument count, and each Callback derives from the interface
 * with the same count.
 */
#pragma once

namespace tw
{

/**
 * Interface of a callback taking up to three arguments (unused ones are void). Widgets and the
 * model-view-presenter frame hold pointers to it so that they need not know the receiver's class.
 */
template <class T1 = void, class T2 = void, class T3 = void>
class GenericCallback
{
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1, T2 val2, T3 val3) = 0;
    virtual bool isValid() const = 0;
};

// Chosen when T3 is void. A parameter whose type becomes void through a template argument is
// ill-formed, so each argument count needs its own execute signature.
template <class T1, class T2>
class GenericCallback<T1, T2, void>
{
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1, T2 val2) = 0;
    virtual bool isValid() const = 0;
};

template <class T1>
class GenericCallback<T1, void, void>
{
public:
    virtual ~GenericCallback() {}
    virtual void execute(T1 val1) = 0;
    virtual bool isValid() const = 0;
};

template <>
class GenericCallback<void, void, void>
{
public:
    virtual ~GenericCallback() {}
    virtual void execute() = 0;
    virtual bool isValid() const = 0;
};

/**
 * Binds a GenericCallback to one object and one of its member operations. An empty callback
 * (default-constructed) reports isValid() false; executing it does nothing.
 */
template <class dest_type, class T1 = void, class T2 = void, class T3 = void>
class Callback : public GenericCallback<T1, T2, T3>
{
public:
    Callback() : pobject(0), pmemfun_0(0) {}

    // The object is not owned and must outlive the callback, since isValid() tests only for null.
    // The member must return void and be non-const to match the pointer type.
    Callback(dest_type* pObject, void (dest_type::*pmemfun)(T1, T2, T3))
        : pobject(pObject), pmemfun_0(pmemfun)
    {
    }

    void execute(T1 t1, T2 t2, T3 t3) override
    {
        if (isValid())
        {
            (pobject->*pmemfun_0)(t1, t2, t3);
        }
    }

    bool isValid() const override { return (pobject != 0) && (pmemfun_0 != 0); }

protected:
    dest_type* pobject;
    void (dest_type::*pmemfun_0)(T1, T2, T3);
};

// Callback<X, int, int> leaves T3 void and selects this version, whose base pointer type is
// GenericCallback<int, int>.
template <class dest_type, class T1, class T2>
class Callback<dest_type, T1, T2, void> : public GenericCallback<T1, T2>
{
public:
    Callback() : pobject(0), pmemfun_0(0) {}

    Callback(dest_type* pObject, void (dest_type::*pmemfun)(T1, T2)) : pobject(pObject), pmemfun_0(pmemfun) {}

    void execute(T1 t1, T2 t2) override
    {
        if (isValid())
        {
            (pobject->*pmemfun_0)(t1, t2);
        }
    }

    bool isValid() const override { return (pobject != 0) && (pmemfun_0 != 0); }

protected:
    dest_type* pobject;
    void (dest_type::*pmemfun_0)(T1, T2);
};

template <class dest_type, class T1>
class Callback<dest_type, T1, void, void> : public GenericCallback<T1>
{
public:
    Callback() : pobject(0), pmemfun_0(0) {}

    Callback(dest_type* pObject, void (dest_type::*pmemfun)(T1)) : pobject(pObject), pmemfun_0(pmemfun) {}

    // T1 is passed on exactly as declared, so a reference type reaches the receiver without a
    // copy.
    void execute(T1 t1) override
    {
        if (isValid())
        {
            (pobject->*pmemfun_0)(t1);
        }
    }

    bool isValid() const override { return (pobject != 0) && (pmemfun_0 != 0); }

protected:
    dest_type* pobject;
    void (dest_type::*pmemfun_0)(T1);
};

// GenericCallback<> fills in three void defaults and so names the interface whose execute takes no
// arguments.
template <class dest_type>
class Callback<dest_type, void, void, void> : public GenericCallback<>
{
public:
    Callback() : pobject(0), pmemfun_0(0) {}

    Callback(dest_type* pObject, void (dest_type::*pmemfun)()) : pobject(pObject), pmemfun_0(pmemfun) {}

    // If the bound member is virtual, the call runs the override of the object's actual class.
    void execute() override
    {
        if (isValid())
        {
            (pobject->*pmemfun_0)();
        }
    }

    bool isValid() const override { return (pobject != 0) && (pmemfun_0 != 0); }

protected:
    dest_type* pobject;
    void (dest_type::*pmemfun_0)();
};

} // namespace tw
